/*
 * Plays test sounds and reports on the audio and permission setup. play_beep queues the external
 * player as a blocking job and returns at once, so its failures appear in the log and not in a
 * command's answer. The platform audio test calls the cue player directly and collects each
 * outcome in a text report. The environment check gathers its lines in one blocking job and
 * answers them as an array.
 */
#include "system/sound_test_commands.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/audio_devices.hpp"
#include "audio/cue_sounds.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "os/process.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sessions/trace_context.hpp"
#include "system/log_targets.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
using platform::CueSound;
using platform::PermissionStatus;
using namespace std::chrono_literals;

// Waits for the player to end, so it belongs on a blocking worker, where play_beep puts it. A
// player that cannot be launched and one that ends badly are logged as separate warnings.
void play_test_sound(const log::SpanRef& stage) {
  Result<os::ProcessResult> played = os::run_process({"paplay", std::string(kTestSoundFile)});
  if (!played) {
    log::warn(kTestCommandsTarget, "Failed to launch test beep process",
              {{"error", played.error()}}, stage);
  } else if (!played->success()) {
    // A missing exit code is taken to mean that a signal ended the player; 0 stands in if the
    // signal number is missing too.
    const std::string status = played->exit_code ? "exit status: " + std::to_string(*played->exit_code)
                                                 : "signal: " + std::to_string(played->term_signal.value_or(0));
    log::warn(kTestCommandsTarget, "Test beep process exited with non-zero status",
              {{"status", status}}, stage);
  }
}

// play_beep does not wait for the sound, so the sleeps space out the starts. The answer comes
// after two pauses, about 3000 ms, without waiting for the third beep to end.
boost::asio::awaitable<CommandAnswer> test_all_sound_effects(AsyncCommandCall call) {
  const commands::TraceSpan trace = commands::create_trace_span(call.name);
  log::info(kTestCommandsTarget, "Testing all sound effects", {}, trace.span);
  play_beep(trace);
  co_await runtime::sleep_for(1500ms);
  play_beep(trace);
  co_await runtime::sleep_for(1500ms);
  play_beep(trace);
  co_return commands::string_to_json_response("✅ 所有音效测试完成");
}

boost::asio::awaitable<CommandAnswer> test_platform_audio(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  log::info(kTestCommandsTarget, "Testing platform audio system", {}, span);
  std::string report =
      std::string("Beep sounds enabled: ") + (audio::beep_sounds_enabled() ? "true" : "false");
  auto audio = platform::platform_factories().audio();
  struct Cue {
    CueSound kind;
    const char* name;
  };
  constexpr Cue kCues[] = {{CueSound::Start, "Start"}, {CueSound::Stop, "Stop"},
                           {CueSound::Success, "Success"}, {CueSound::Error, "Error"}};
  // A failed cue adds its line and the loop goes on, so one report covers all four. The pause
  // separates the sounds and is left out after Error, the last entry; reordering the table would
  // move that gap.
  for (const Cue& cue : kCues) {
    Result<> played = audio->play_cue_sound(cue.kind);
    report += played ? "\n✅ " + std::string(cue.name) + " sound played successfully"
                     : "\n❌ " + std::string(cue.name) + " sound failed: " + played.error();
    if (cue.kind != CueSound::Error) co_await runtime::sleep_for(500ms);
  }
  // The three module calls are reported as called, not as played, since no outcome is read from
  // them. With the pauses here and in the loop, the command sleeps for 5 times 500 ms.
  audio::play_start_beep();
  report += "\n✅ Audio module play_beep called";
  co_await runtime::sleep_for(500ms);
  audio::play_processing_beep();
  report += "\n✅ Audio module play_processing_beep called";
  co_await runtime::sleep_for(500ms);
  audio::play_completion_beep();
  report += "\n✅ Audio module play_completion_beep called";
  // Releases the audio service before the answer is handed over; otherwise it would live on until
  // the coroutine's locals are destroyed.
  audio.reset();
  co_return commands::string_to_json_response(std::move(report));
}

// Reports the key's length in bytes, not its value. A variable that is not valid UTF-8 gets the
// same line as an unset one, while a set but empty one has its own.
std::string api_key_line() {
  const char* value = std::getenv("GROQ_KEY");
  if (value == nullptr || !unicode::is_valid_utf8(value)) return "❌ GROQ_KEY 环境变量未设置";
  const std::string_view key(value);
  if (key.empty()) return "❌ GROQ_KEY 环境变量为空";
  return "✅ GROQ_KEY 已设置 (长度: " + std::to_string(key.size()) + ")";
}

nlohmann::ordered_json environment_lines() {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  lines.push_back(api_key_line());
  const std::optional<std::string> device = audio::default_input_device_name();
  // A device with an empty name still counts as found and is shown as "Unknown".
  lines.push_back(device ? "✅ 默认输入设备: " + (device->empty() ? std::string("Unknown") : *device)
                         : std::string("❌ 没有找到默认输入设备"));
  // Every status other than Granted, a missing device included, gives the "not granted" line.
  const bool microphone =
      platform::platform_factories().permissions()->microphone_status() == PermissionStatus::Granted;
  lines.push_back(microphone ? "✅ 麦克风权限已授予" : "❌ 麦克风权限未授予");
  const bool accessibility = platform::platform_factories().permissions()->accessibility_status() ==
                             PermissionStatus::Granted;
  lines.push_back(accessibility ? "✅ 辅助功能权限已授予" : "❌ 辅助功能权限未授予");
  return lines;
}

// The device and permission lookups run off the coroutine's thread. A failure of the blocking job
// becomes the command's error answer.
boost::asio::awaitable<CommandAnswer> check_env_and_setup(AsyncCommandCall) {
  Result<nlohmann::ordered_json> lines = co_await runtime::run_blocking(environment_lines);
  co_return commands::to_answer(std::move(lines));
}

}  // namespace

// The stage span is made before the job is queued, under the caller's trace, so the player's
// warnings can be tied to the command. The session id is empty because no recording session is
// involved.
void play_beep(const commands::TraceSpan& trace) {
  log::SpanRef stage = sessions::create_stage_span(
      sessions::TraceContext{
          .span = trace.span, .request_id = trace.request_id, .session_id = std::nullopt},
      "play_beep");
  // The job owns the span by move, so it stays valid after play_beep and its caller have returned.
  runtime::global().post_blocking([stage = std::move(stage)] { play_test_sound(stage); });
}

void register_sound_test_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_all_sound_effects", .async_body = &test_all_sound_effects},
      {.name = "test_platform_audio", .async_body = &test_platform_audio},
      {.name = "check_env_and_setup", .async_body = &check_env_and_setup},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system

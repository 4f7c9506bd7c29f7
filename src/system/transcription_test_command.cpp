#include "system/transcription_test_command.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/recorded_audio.hpp"
#include "audio/wav_writer.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "platform/linux/pulse/pulse_connection.hpp"
#include "platform/linux/pulse/pulse_record_stream.hpp"
#include "runtime/blocking.hpp"
#include "sessions/trace_context.hpp"
#include "system/log_targets.hpp"
#include "transcription/transcription_manager.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
namespace pulse = platform::pulse;

constexpr std::chrono::seconds kTestDuration{3};
constexpr std::uint32_t kTestRate = 16000;
constexpr std::size_t kTestSamples = kTestRate * kTestDuration.count();
constexpr std::chrono::seconds kLateAudioAllowance{4};

std::mutex& state_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<core::AppState>& test_state() {
  static std::optional<core::AppState> state;
  return state;
}

// The default source of the sound server, unless it is the monitor of an output.
Result<std::string> default_microphone() {
  auto info = pulse::PulseConnection::instance().server_info();
  auto sources = pulse::PulseConnection::instance().sources();
  if (!info || !sources) return fail("没有找到默认输入设备");
  for (const pulse::SourceInfo& source : *sources) {
    if (source.name == info->default_source && !source.is_monitor) return source.name;
  }
  return fail("没有找到默认输入设备");
}

// Records on its own stream, beside the persistent one, which it leaves alone. The server
// converts to 16 kHz mono, so the WAV headers say what the samples are.
//
// The three seconds are counted in audio, not in wall time: a source may hand over its first
// audio well after the stream is ready (a device waking from suspension, a server that holds
// audio back for mixing), and a wall-clock stop would then cut the test short. A source that
// delivers too slowly still ends the test after kLateAudioAllowance more.
Result<std::vector<float>> record_test_audio(log::SpanRef span) {
  Result<std::string> source = default_microphone();
  if (!source) return fail("录音失败: " + source.error());
  std::mutex samples_mutex;
  std::condition_variable changed;
  std::vector<float> samples;
  bool broken = false;
  auto stream = pulse::RecordStream::create(
      pulse::StreamFormat{.rate = kTestRate, .channels = 1},
      [&](std::span<const float> data) {
        std::lock_guard lock(samples_mutex);
        samples.insert(samples.end(), data.begin(), data.end());
        if (samples.size() >= kTestSamples) changed.notify_all();
      },
      [&](const std::string& text) {
        // The test goes on with the audio that arrived; no more will come.
        log::error(kTestCommandsTarget, "Audio stream error during test recording",
                   {{"error", text}}, span);
        std::lock_guard lock(samples_mutex);
        broken = true;
        changed.notify_all();
      });
  if (!stream) return fail("录音失败: " + stream.error());
  if (Result<> started = (*stream)->start(*source); !started) {
    return fail("录音失败: " + started.error());
  }
  {
    std::unique_lock lock(samples_mutex);
    changed.wait_for(lock, kTestDuration + kLateAudioAllowance,
                     [&] { return broken || samples.size() >= kTestSamples; });
  }
  stream->reset();  // no callback runs past this point
  if (samples.size() > kTestSamples) samples.resize(kTestSamples);
  return samples;
}

// The fixed name lives in our private temporary directory, replaced whole at each run.
Result<std::filesystem::path> keep_test_wav(const std::string& wav) {
  Result<std::filesystem::path> dir = os::private_temp_dir(os::kAppIdentifier);
  if (!dir) return fail(dir.error());
  std::filesystem::path path = *dir / "test_audio.wav";
  if (Result<> written = os::write_file_atomic(path, wav); !written) return fail(written.error());
  return path;
}

boost::asio::awaitable<CommandAnswer> test_transcription_api(AsyncCommandCall call) {
  commands::TraceSpan trace = commands::create_trace_span(call.name);
  const log::SpanRef span = trace.span;
  log::info(kTestCommandsTarget, "Starting transcription test recording",
            {{"test_duration_secs", "3"}}, span);
  const log::SpanRef stage = sessions::create_stage_span(
      sessions::TraceContext{
          .span = span, .request_id = std::move(trace.request_id), .session_id = std::nullopt},
      "record_audio_with_duration");
  auto record = [stage] { return record_test_audio(stage); };
  Result<Result<std::vector<float>>> recorded = co_await runtime::run_blocking(record);
  if (!recorded) co_return commands::error_answer("录音线程通信失败");
  if (!*recorded) co_return commands::error_answer(recorded->error());
  std::vector<float> samples = std::move(**recorded);
  log::info(kTestCommandsTarget, "Test recording finished",
            {{"samples", std::to_string(samples.size())}}, span);
  const std::string wav = test_wav(samples);
  log::info(kTestCommandsTarget, "Converted test recording to WAV",
            {{"wav_bytes", std::to_string(wav.size())}}, span);
  Result<std::filesystem::path> kept = keep_test_wav(wav);
  if (!kept) co_return commands::error_answer("保存测试文件失败: " + kept.error());
  log::info(kTestCommandsTarget, "Saved test audio to temp file", {{"path", kept->string()}}, span);
  log::info(kTestCommandsTarget, "Invoking configured transcription provider for test", {}, span);
  Result<std::filesystem::path> path =
      co_await audio::save_audio_to_wav(std::move(samples), kTestRate);
  if (!path) co_return commands::error_answer(path.error());
  std::optional<core::AppState> state;
  {
    std::lock_guard lock(state_mutex());
    state = test_state();
  }
  if (!state) co_return commands::error_answer("Application state is not ready");
  Result<std::string> text =
      co_await transcription::transcribe_file_with_current_provider(path->string(), *state);
  if (!text) co_return commands::error_answer(text.error());
  log::info(kTestCommandsTarget, "Transcription test succeeded", {{"transcription", *text}}, span);
  co_return commands::string_to_json_response("转录结果: " + *text);
}

}  // namespace

std::string test_wav(std::span<const float> samples) {
  std::vector<float> limited(samples.begin(), samples.end());
  for (float& sample : limited) sample = std::clamp(sample, -1.0F, 1.0F);
  return audio::wav_bytes(limited, kTestRate);
}

void set_transcription_test_state(core::AppState state) {
  std::lock_guard lock(state_mutex());
  test_state() = std::move(state);
}

void register_transcription_test_command() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "test_transcription_api", .async_body = &test_transcription_api},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system

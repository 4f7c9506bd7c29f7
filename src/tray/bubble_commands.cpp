/*
 * Binds the command names the bubble page calls to the functions that answer them: a body reads
 * its arguments, passes the work to the tray desktop, the event emitters or the session state, and
 * wraps the outcome in a command answer. Plain bodies answer on the spot, while coroutine bodies
 * may wait for a window or a paste. Registration comes first, because it stores the application
 * state that the bootstrap answer reads. The page's log lines go in full to the log file and are
 * thinned out for the console by a throttle that callers share behind a mutex.
 */
#include "tray/bubble_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <mutex>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "commands/trace_span.hpp"
#include "log/file_only.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "sessions/recording_commands.hpp"
#include "tray/bubble_placement.hpp"
#include "tray/log_targets.hpp"
#include "tray/pending_output_commands.hpp"
#include "tray/pipeline_bubble.hpp"
#include "tray/tray_desktop.hpp"
#include "tray/tray_host_status.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::tray {
namespace {

constexpr auto kConsoleInterval = std::chrono::milliseconds(250);

commands::CommandAnswer bubble_log_body(const commands::CommandCall& call) {
  bubble_log(call.args.get<std::string>("message"), commands::create_trace_span(call.name).span);
  return commands::null_answer();
}

// The state the bootstrap answer reads: set once when the bodies are registered.
core::AppState& command_state() {
  // Built on first use and handed out by reference, so that registration can replace its contents.
  // No lock guards it: it has to be filled before commands are served.
  static core::AppState state;
  return state;
}

// The phase's numeric value is the index into the table, so the names must stay in the enum's
// order: 3 gives "polishing". A value of 9 or more reads "ready", and so does a negative one,
// which turns into a huge index.
std::string_view bootstrap_phase_name(BubblePhase phase) {
  static constexpr std::array<std::string_view, 9> kNames{
      "ready",      "recording",   "transcribing",    "polishing",     "typing",
      "cancelling", "translating", "polish-rejected", "pending-output"};
  const auto index = static_cast<std::size_t>(phase);
  return index < kNames.size() ? kNames[index] : kNames[0];
}

// The height is required, the width optional. The default of 320 serves the log line and the check
// below, nothing else.
commands::CommandAnswer update_bubble_window_size_body(const commands::CommandCall& call) {
  const double height = call.args.get<double>("height");
  const std::optional<double> width = call.args.optional<double>("width");
  const double target_width = width.value_or(kBubbleWidth);
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  log::info(kBubbleCommandsTarget,
            fmt::format("📐 [RESIZE] Input: height={}, width={}, target_width={}, "
                        "BUBBLE_WIDTH=320, BUBBLE_HEIGHT=170",
                        height, width ? fmt::format("Some({})", *width) : "None", target_width),
            {}, span);
  // The finiteness tests are needed beside the comparisons: NaN <= 0 is false, so a NaN height
  // would otherwise pass.
  if (!std::isfinite(height) || height <= 0 || !std::isfinite(target_width) || target_width <= 0) {
    return commands::error_answer("Invalid bubble dimensions");
  }
  // Passes the optional width, not target_width, so that the desktop can still tell "no width
  // given" from a width of 320.
  return commands::to_answer(tray_desktop().update_bubble_window_size(height, width, span));
}

commands::CommandAnswer update_bubble_content_bounds_body(const commands::CommandCall& call) {
  tray_desktop().bubble()->set_content_bounds(call.args.get<double>("width"),
                                              call.args.get<double>("height"));
  // Comes after the new bounds are set; the other way round, the refresh would run while the
  // bubble still held the previous ones.
  tray_desktop().refresh_bubble_shape();
  return commands::null_answer();
}

// The duration is read as an unsigned count of milliseconds, so the one handed on is never
// negative.
commands::CommandAnswer set_bubble_opacity_body(const commands::CommandCall& call) {
  tray_desktop().set_bubble_opacity(
      call.args.get<double>("opacity"),
      std::chrono::milliseconds(call.args.get<std::uint32_t>("durationMs")));
  return commands::null_answer();
}

commands::CommandAnswer set_bubble_click_through_body(const commands::CommandCall& call) {
  return commands::to_answer(
      tray_desktop().bubble()->set_bubble_click_through(call.args.get<bool>("enabled")));
}

asio::awaitable<commands::CommandAnswer> show_floating_bubble_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(co_await tray_desktop().bubble()->show_floating_bubble());
}

asio::awaitable<commands::CommandAnswer> hide_floating_bubble_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(co_await tray_desktop().bubble()->hide_floating_bubble("command"));
}

// The call is taken by value, which keeps it in the coroutine's own frame. The Result tells
// whether "meta" could be decoded, the optional inside it whether there was one: an undecodable
// value ends the command before an event goes out, an absent one is passed on as empty.
asio::awaitable<commands::CommandAnswer> send_transcription_body(commands::AsyncCommandCall call) {
  Result<std::optional<TranscriptionBubbleMeta>> meta =
      commands::record_argument<std::optional<TranscriptionBubbleMeta>>(call.args, "meta",
                                                                        call.name);
  if (!meta) co_return commands::error_answer(std::move(meta.error()));
  emit_transcription_update(call.args.get<std::string>("text"), call.args.get<bool>("isFinal"),
                            call.args.get<std::string>("sessionId"), *meta,
                            call.args.get<bool>("displayInBubble"));
  co_return commands::null_answer();
}

asio::awaitable<commands::CommandAnswer> send_audio_level_body(commands::AsyncCommandCall call) {
  const float level = call.args.get<float>("level");
  // JSON has no NaN or infinity, so the level starts as null and is replaced by a finite value
  // alone. The event goes out in both cases.
  nlohmann::ordered_json payload = {{"level", nullptr}};
  if (std::isfinite(level)) payload["level"] = static_cast<double>(level);
  commands::emit_event("audio-level", payload);
  co_return commands::null_answer();
}

// Reads the capture flag once and derives three fields from it, so that they agree even if a
// recording starts or stops meanwhile. While recording, the answer has is_recording true, a null
// text and is_transcription_final false.
asio::awaitable<commands::CommandAnswer> bootstrap_state_body(commands::AsyncCommandCall call) {
  (void)commands::create_trace_span(call.name);
  const bool recording = sessions::capture_flag();
  std::optional<std::string> text;
  // The last result belongs to an earlier dictation, so it is held back during a recording.
  // Without a result store the text stays null too.
  if (!recording && command_state().last_result_text) {
    text = command_state().last_result_text->get();
  }
  const std::shared_ptr<DesktopBubble> bubble = tray_desktop().bubble();
  const std::optional<core::SessionId> active = bubble->get_active_bubble_session();
  nlohmann::ordered_json answer;
  answer["is_recording"] = recording;
  answer["transcription_text"] = text ? nlohmann::ordered_json(*text) : nullptr;
  answer["is_transcription_final"] = !recording;
  answer["active_session_id"] = active ? nlohmann::ordered_json(*active) : nullptr;
  answer["phase"] = bootstrap_phase_name(bubble->phase());
  co_return commands::value_answer(answer);
}

asio::awaitable<commands::CommandAnswer> reset_bubble_position_body(commands::AsyncCommandCall) {
  co_return commands::to_answer(reset_bubble_to_default_placement());
}

asio::awaitable<commands::CommandAnswer> paste_last_body(commands::AsyncCommandCall) {
  // Held in a local so that the reference lives in the coroutine frame until the paste is done;
  // the call below works on members reached through it.
  const TrayActionsRef actions = tray_actions();
  co_return commands::to_answer(
      co_await paste_last_transcription_result(actions->services, actions->state));
}

}  // namespace

Result<> reset_bubble_to_default_placement() {
  const log::SpanRef span = commands::create_trace_span("reset_bubble_position").span;
  log::info(kBubbleCommandsTarget,
            "🫧 [RESET] Resetting floating bubble window position to default placement", {},
            span);
  return tray_desktop().reset_bubble_position();
}

// A refused line leaves last_ alone, so a steady stream still gets through once per interval: of
// lines at 0, 100, 200 and 300 ms, those at 0 and 300 are admitted, and the next can pass at 550.
// A line exactly 250 ms after the last admitted one passes. The class has no lock; its caller must
// serialise the calls.
bool BubbleLogThrottle::admit(std::chrono::steady_clock::time_point now) {
  if (last_ && now < *last_ + kConsoleInterval) return false;
  last_ = now;
  return true;
}

void bubble_log(const std::string& message, const log::SpanRef& span) {
  static std::mutex mutex;
  static BubbleLogThrottle throttle;
  const std::string line = "🫧 [BUBBLE-FRONTEND] " + message;
  log::log_file_only(line, span);
  bool console = false;
  {
    // The clock is read under the lock, so times reach the throttle in order. The console write
    // waits until the lock is released and does not hold up other callers.
    std::lock_guard lock(mutex);
    console = throttle.admit(std::chrono::steady_clock::now());
  }
  if (console) log::info(kBubbleCommandsTarget, line, {}, span);
}

void register_bubble_commands(core::AppState state) {
  // Stored before the bodies are registered, so that a bootstrap request served right afterwards
  // finds the state in place.
  command_state() = std::move(state);
  // Static storage keeps the table valid after this function returns. An entry sets either body,
  // for an immediate answer, or async_body, for a coroutine; a new command needs its line here to
  // be reachable by name.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "bubble_log", .body = &bubble_log_body},
      {.name = "update_bubble_window_size", .body = &update_bubble_window_size_body},
      {.name = "update_bubble_content_bounds", .body = &update_bubble_content_bounds_body},
      {.name = "set_bubble_click_through", .body = &set_bubble_click_through_body},
      {.name = "set_bubble_opacity", .body = &set_bubble_opacity_body},
      {.name = "show_floating_bubble", .async_body = &show_floating_bubble_body},
      {.name = "hide_floating_bubble", .async_body = &hide_floating_bubble_body},
      {.name = "send_transcription_to_bubble", .async_body = &send_transcription_body},
      {.name = "send_audio_level_to_bubble", .async_body = &send_audio_level_body},
      {.name = "get_bubble_bootstrap_state", .async_body = &bootstrap_state_body},
      {.name = "reset_bubble_position", .async_body = &reset_bubble_position_body},
      {.name = "paste_last_transcription_result", .async_body = &paste_last_body},
  });
  commands::register_command_bodies(kBodies);
  register_pending_output_commands();
  register_tray_host_commands();
}

}  // namespace murmurpad::tray

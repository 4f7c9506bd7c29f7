/*
 * Builds a set of subsystem entry points that can be called although no subsystem is behind them.
 * The helpers at the top produce the functions, and unavailable_entry_points picks one for each
 * operation. Work whose result the caller depends on fails with a message, most stops,
 * registrations and settings log a line and otherwise count as done, and state queries quietly
 * answer false. That choice decides what a caller sees as an error. The asynchronous entries
 * follow the same split through small coroutines.
 */
#include "shell/setup_entry_points.hpp"

#include <string>
#include <string_view>

#include "log/log.hpp"
#include "shell/setup_log_targets.hpp"

namespace murmurpad::shell {
namespace {

void not_available(std::string_view subsystem, std::string_view operation) {
  log::info(kAppShellTarget,
            std::string(subsystem) + " is not available yet (" + std::string(operation) + ")");
}

// An entry that logs that its subsystem is missing and answers `answer`: for what only stops or
// registers something, there is then nothing to do.
template <class R, class... Args>
std::function<R(Args...)> unavailable(std::string_view subsystem, std::string_view operation,
                                      R answer) {
  // Only views are captured, so both names must outlive the function object; the literals and
  // constants passed in this file do. The answer is copied on each call, so R has to be copyable.
  return [subsystem, operation, answer](Args...) {
    not_available(subsystem, operation);
    return answer;
  };
}

template <class... Args>
std::function<void(Args...)> unavailable_void(std::string_view subsystem,
                                              std::string_view operation) {
  return [subsystem, operation](Args...) { not_available(subsystem, operation); };
}

// An entry whose caller reports the failure itself: it answers that the subsystem is missing.
template <class... Args>
std::function<Result<>(Args...)> missing(std::string_view subsystem) {
  // Nothing is logged here. The message travels in the Result, for example "Text output is not
  // available yet".
  return [subsystem](Args...) -> Result<> {
    return fail(std::string(subsystem) + " is not available yet");
  };
}

// Parameters, not captures: the coroutine frame keeps its own copies.
asio::awaitable<Result<>> say_unavailable(std::string_view subsystem, std::string_view operation) {
  not_available(subsystem, operation);
  co_return Result<>();
}

// Nothing runs until the caller awaits it; the failure then arrives as the awaited result, not as
// an exception.
asio::awaitable<Result<>> answer_missing(std::string_view subsystem) {
  co_return fail(std::string(subsystem) + " is not available yet");
}

std::function<asio::awaitable<Result<>>()> unavailable_async(std::string_view subsystem,
                                                             std::string_view operation) {
  // A plain lambda that calls a coroutine. If it were a coroutine itself, its captures would stay
  // in the function object and dangle once that was destroyed before the awaited work ended.
  return [subsystem, operation] { return say_unavailable(subsystem, operation); };
}

std::function<asio::awaitable<Result<>>()> missing_async(std::string_view subsystem) {
  return [subsystem] { return answer_missing(subsystem); };
}

asio::awaitable<void> analytics_unavailable(std::string_view subsystem) {
  not_available(subsystem, "analytics");
  co_return;
}

// These names open the log and error sentences, so they are worded as subjects: "The tray is not
// available yet (tray state)".
constexpr std::string_view kAudio = "Audio capture";
constexpr std::string_view kTriggers = "Shortcut handling";
constexpr std::string_view kSessions = "Session handling";
constexpr std::string_view kTranscription = "Transcription system";
constexpr std::string_view kOutput = "Text output";
constexpr std::string_view kTray = "The tray";
constexpr std::string_view kTelemetry = "Telemetry";
constexpr std::string_view kProviders = "Speech services";
constexpr std::string_view kHistory = "History";

}  // namespace

SubsystemEntryPoints unavailable_entry_points() {
  SubsystemEntryPoints entries;
  entries.audio = {
      .set_event_emitter =
          unavailable_void<std::shared_ptr<telemetry::EventEmitter>>(kAudio, "event emitter"),
      .init_device_manager = missing<const std::filesystem::path&>(kAudio),
      .set_cue_sounds_enabled = unavailable_void<bool>(kAudio, "cue sounds flag"),
      .set_auto_gain_enabled = unavailable_void<bool>(kAudio, "automatic gain flag"),
      .start_persistent_stream = missing_async(kAudio),
      .start_device_monitor = unavailable_void<>(kAudio, "device monitor"),
      .stop_device_monitor = unavailable_void<>(kAudio, "device monitor stop"),
      .release_persistent_stream = unavailable_void<>(kAudio, "persistent capture stream stop"),
      .restore_own_mute = unavailable<Result<>>(kAudio, "mute guard", Result<>()),
  };
  entries.triggers = {
      .init_trigger_manager = unavailable_void<>(kTriggers, "trigger manager"),
      .sync_shortcuts = unavailable<Result<>, const core::AppState&>(
          kTriggers, "shortcut registration", Result<>()),
      .unregister_all_shortcuts = unavailable_void<>(kTriggers, "shortcut unregistration"),
  };
  // Both queries answer false without logging: with no session handling, nothing can be recording
  // or processing.
  entries.sessions = {
      .init_session_pool = unavailable_void<const core::AppState&>(kSessions, "session pool"),
      .is_recording_active = [] { return false; },
      .any_session_processing = [] { return false; },
  };
  // Initializing and warming up fail, so that no caller goes on as if transcription worked.
  // Shutdown logs and succeeds, since nothing was started that would have to be stopped.
  entries.transcription = {
      .initialize = missing_async(kTranscription),
      .shutdown = unavailable_async(kTranscription, "shutdown"),
      .warm_up_local_model = missing_async(kTranscription),
  };
  entries.output = {
      .install_update_forwarder = unavailable_void<>(kOutput, "transcription update forwarder"),
      .set_text_output_runtime = unavailable_void<asio::any_io_executor>(kOutput, "runtime"),
      .show_permissions_tab = missing<platform::PermissionStatus, bool>(kOutput),
  };
  // Creating the tray or the bubble window fails, while state and menu updates are only logged.
  // Stopping the queue monitor and resetting the tray state do nothing at all, and bubble_busy
  // answers false, so it holds nothing back.
  entries.tray = {
      .create_tray = missing<>(kTray),
      .create_bubble_window = missing<>(kTray),
      .set_tray_state = unavailable_void<std::uint8_t>(kTray, "tray state"),
      .schedule_menu_update = unavailable_void<bool, bool>(kTray, "tray menu update"),
      .schedule_icon_update = unavailable_void<bool, bool>(kTray, "tray icon update"),
      .start_transcription_status_monitor =
          unavailable_void<>(kTray, "transcription status monitor"),
      .stop_queue_monitor = [] {},
      .reset_tray_state = [] {},
      .reset_bubble_position = missing_async(kTray),
      .bubble_busy = [] { return false; },
  };
  entries.telemetry = {
      .init_analytics = [] { return analytics_unavailable(kTelemetry); },
  };
  // resolve_startup_api_key turns this failure into "no key", so with these entries Groq looks
  // unconfigured at start-up.
  entries.providers = {
      .get_groq_api_key = [](const core::AppState&) -> Result<std::string> {
        return fail(std::string(kProviders) + " is not available yet");
      },
  };
  entries.history = {
      .install_manager =
          unavailable_void<std::shared_ptr<const core::HostDirs>,
                           std::shared_ptr<telemetry::EventEmitter>>(kHistory, "history manager"),
  };
  return entries;
}

}  // namespace murmurpad::shell

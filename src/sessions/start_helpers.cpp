// The small steps the recording commands share: Escape, the Caps Lock lamp, the cached flags,
// the forced return to idle, the bubble's clear event, the pipeline cancellation level and the
// background realtime stop.
#include <nlohmann/json.hpp>

#include "audio/persistent_audio_manager.hpp"
#include "commands/front_end_events.hpp"
#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "input/caps_lock.hpp"
#include "input/event_tap.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

constexpr std::string_view kLedTarget = "murmurpad_speech::modules::capslock_led";
constexpr std::string_view kCancelTarget = "murmurpad_speech::modules::pipeline_cancellation";
constexpr std::string_view kShortcutsTarget = "murmurpad_speech_shell::modules::shortcuts";

// An unreadable setting counts as on, as its default does.
bool led_indicator_enabled() {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  if (!dir) return true;
  Result<bool> enabled =
      core::read_boolean_setting(*dir, core::BooleanSetting::capslock_led_indicator);
  // The first operand settles a failed read as true, so the value is read only when there is one.
  return !enabled || *enabled;
}

}  // namespace

// Reads the capture stream's own flag, which can differ from what the session pool reports;
// callers that need either one use hardware_recording.
bool capture_flag() {
  return audio::persistent_audio_manager().recording.load(std::memory_order_acquire);
}

// Either sign is enough, so a session the pool counts as recording is seen even while the capture
// flag is down.
bool hardware_recording(const RecordingEnvironment& env) {
  return capture_flag() || env.pool->has_recording_session();
}

// Interception is switched on only after parsing and registration have both succeeded, so a
// failure returns with Escape still passing through as before this call.
Result<> register_escape_shortcut() {
  input::GlobalShortcutPlugin& plugin = input::global_shortcut_plugin();
  Result<input::GlobalShortcut> escape = plugin.parse("Escape");
  if (!escape) return fail("Failed to parse Escape shortcut: " + escape.error());
  if (Result<> registered = plugin.register_shortcut(*escape); !registered) {
    return fail("Failed to register Escape shortcut: " + registered.error());
  }
  input::enable_escape_interception();
  log::info(kShortcutsTarget, "✅ Registered Escape shortcut for recording cancellation");
  return {};
}

// With the indicator setting off the lamp is left alone. A lamp that cannot be switched only
// leaves a warning, because the caller gets no result and carries on.
void capslock_led_on() {
  if (!led_indicator_enabled()) return;
  if (input::set_capslock_led(true)) {
    log::info(kLedTarget, "🔑 [CapsLock LED] ON (recording started)");
  } else {
    log::warn(kLedTarget, "🔑 [CapsLock LED] Failed to turn ON");
  }
}

void capslock_led_off() {
  if (!led_indicator_enabled()) return;
  if (input::set_capslock_led(false)) {
    log::info(kLedTarget, "🔑 [CapsLock LED] OFF (recording ended)");
  } else {
    log::warn(kLedTarget, "🔑 [CapsLock LED] Failed to turn OFF");
  }
}

bool load_beep_sounds_enabled(const core::AppState& state) {
  return state.cue_sounds_enabled->get();
}

bool load_mute_when_dictating(const core::AppState& state) {
  return state.mute_when_dictating->get();
}

// A failure is logged and not returned, so the cleanup steps that follow in a caller such as
// force_idle_fallback still run.
void stop_local_preview(const RecordingEnvironment& env,
                        std::optional<core::SessionId> session_id) {
  if (Result<> stopped = env.transcription->stop_local_preview(std::move(session_id)); !stopped) {
    log::warn(kCommandsTarget, "⚠️ Failed to stop local preview: " + stopped.error());
  }
}

// Clears every trace of a recording without asking which session owned it: the preview and the
// bubble phase are addressed with no session id, and both current ids are dropped before the pool
// is recycled. No step's failure result stops the ones after it.
void force_idle_fallback(const RecordingEnvironment& env, std::string_view reason) {
  log::warn(kCommandsTarget, "🧯 Forcing idle fallback: " + std::string(reason));
  stop_local_preview(env, std::nullopt);
  set_current_session_id(env.state, std::nullopt);
  set_current_recording_session(env.state, std::nullopt);
  env.pool->recycle();
  audio::discard_recording_buffer();
  env.tray->clear_animation_flag(TrayState::Recording);
  env.tray->release_tray_state(TrayState::Recording);
  // The release above may settle on another state taken from the pool; forcing afterwards makes
  // Ready the final one.
  env.tray->force_tray_state(TrayState::Ready);
  env.tray->schedule_tray_menu_update(false, false);
  (void)env.bubble->emit_bubble_phase(BubblePhase::Ready, std::nullopt);
}

// Without a session the event still carries "session_id", as null, so listeners find the same key
// either way. The result is a success in each case.
Result<> emit_bubble_clear_transcription(std::optional<core::SessionId> session_id) {
  nlohmann::ordered_json payload = {{"session_id", nullptr}};
  if (session_id) payload["session_id"] = *session_id;
  commands::emit_event("bubble-clear-transcription", payload);
  return {};
}

// Sends the bubble phase first and then the stop event with the same phase label, so the two
// agree. The session id and device name start as null and are filled in only when known, which
// keeps the payload's shape constant.
Result<> emit_recording_stopped(const RecordingEnvironment& env,
                                std::optional<core::SessionId> session_id, BubblePhase phase) {
  (void)env.bubble->emit_bubble_phase(phase, session_id);
  nlohmann::ordered_json payload = {
      {"session_id", nullptr},
      {"phase", bubble_phase_label(phase)},
      {"device_name", nullptr},
      {"retain_microphone_enabled", core::retain_microphone_permission_flag()}};
  if (session_id) payload["session_id"] = *session_id;
  if (std::optional<std::string> device = audio::active_input_device_name()) {
    payload["device_name"] = *device;
  }
  commands::emit_event("recording-stopped", payload);
  return {};
}

// Logs only when the core call returns true, whereas the hard request below logs each time.
void request_soft_pipeline_cancel(const core::CancelScope& scope) {
  if (core::request_soft_cancel(scope)) {
    log::info(kCancelTarget, "[PIPELINE CANCEL] Soft cancellation requested (skip optional stage)");
  }
}

void request_hard_pipeline_cancel(const core::CancelScope& scope) {
  core::request_hard_cancel(scope);
  log::info(kCancelTarget, "[PIPELINE CANCEL] Hard cancellation requested");
}

namespace {

// Takes its arguments by value because the task may run after the caller has returned; as
// parameters they live in the coroutine frame, where references could dangle.
asio::awaitable<void> realtime_stop_task(std::shared_ptr<RealtimeSessions> realtime,
                                         std::string failure, log::SpanRef stage) {
  Result<> stopped = co_await realtime->stop_realtime_session();
  if (!stopped) log::warn(kCommandsTarget, failure + stopped.error(), {}, stage);
}

}  // namespace

// Returns without waiting for the stop, so the caller never learns its outcome. The failure text
// is a prefix: the error is appended straight after it, which is why callers end it with a colon
// and a space.
void stop_realtime_in_background(const Env& env, std::string failure, log::SpanRef stage) {
  runtime::spawn_detached(env->executor,
                          realtime_stop_task(env->realtime, std::move(failure), std::move(stage)));
}

// Prefers the trace the session already carries, so later steps join it. With no id, or an id the
// pool no longer knows, a new context is created under the given name; the name is not used
// otherwise.
TraceContext session_trace(const SessionPool& pool, const std::optional<core::SessionId>& id,
                           std::string_view name) {
  std::optional<TraceContext> trace;
  if (id) {
    if (SessionRef session = pool.find_session_by_id(*id)) {
      trace = SessionPool::get_session_trace_context(*session);
    }
  }
  if (!trace) trace = create_trace_context(name, id);
  // Runs for a reused and a new context alike, so the span carries the id whichever way it was
  // obtained.
  if (id) record_span_session_id(*trace, *id);
  // Dereferencing the optional gives an lvalue, so without the move the context would be copied.
  return std::move(*trace);
}

}  // namespace murmurpad::sessions

// The common way out of every half-started or half-stopped recording. The decisions are taken
// on a snapshot made at entry, so what other tasks change meanwhile does not redirect the later
// steps; whatever is already clean is skipped, and a second call only logs.
#include "audio/mute_guard.hpp"
#include "audio/recorded_audio.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "input/shortcut_registration.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "sessions/log_text.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

std::string optional_text(const std::optional<core::SessionId>& id) {
  return id ? "Some(" + *id + ")" : "None";
}

}  // namespace

// Logical marks and hardware are judged separately, so a recording that left only one of the two
// behind is still cleaned on that side. A reported failure ends in a log line and the next step
// still runs. `silent` changes only the phase sent with the stop notice: Ready when true,
// Cancelling when false.
asio::awaitable<void> abort_recording_cleanup(Env env, std::string reason, bool silent) {
  log::info(kCommandsTarget, "🧹 [Abort] Requested: " + reason);
  SessionPool& pool = *env->pool;
  const core::AppState& state = env->state;
  const bool id_marked = get_current_session_id(state).has_value();
  const bool pool_recording = pool.has_recording_session();
  const bool capturing = capture_flag();
  // The current id was already read into id_marked, so taking the recording mark cannot hide that
  // a session existed. The taken id is preferred; the current session id stands in only when there
  // was none.
  std::optional<core::SessionId> sid = take_current_recording_session(state);
  const bool recording_marked = sid.has_value();
  if (!sid) sid = get_current_session_id(state);
  stop_local_preview(*env, sid);
  const bool logical = recording_marked || id_marked;
  const bool hardware = pool_recording || capturing;

  if (!logical && !hardware) {
    log::info(kCommandsTarget, "✅ [Abort] Already cleaned (idempotent call): session_id=" +
                                   optional_text(sid) + ", reason=" + reason);
    co_return;
  }
  log::info(kCommandsTarget, "🔄 [Abort] Proceeding with cleanup: logical=" + bool_text(logical) +
                                 ", hardware=" + bool_text(hardware) +
                                 ", session_id=" + optional_text(sid));

  // One sign is enough: a pool session still recording while nothing is captured also goes through
  // finish_recording. The explicit discard is needed only when that call fails.
  if (hardware) {
    log::info(kCommandsTarget, "🧹 [Abort] Stopping hardware stream...");
    Result<audio::FinishedRecording> finished = co_await audio::finish_recording(false);
    if (!finished) {
      log::warn(kCommandsTarget,
                "⚠️ [Abort] stop_recording_session_for_cancel failed during abort: " +
                    finished.error());
      audio::discard_recording_buffer();
    }
  }

  // With only the current id marked, logical=true and hardware=false: this block runs, while the
  // hardware stop above and the pool and sample steps below are skipped.
  if (logical) {
    log::info(kCommandsTarget, "🧹 [Abort] Cleaning UI state...");
    env->tray->clear_animation_flag(TrayState::Recording);
    env->tray->release_tray_state(TrayState::Recording);
    env->tray->schedule_tray_menu_update(false, false);
    env->tray->schedule_tray_tooltip_update(
        core::translate_ui_text("tray.tooltip.ready", core::current_ui_language()));
    Result<> hidden = co_await env->bubble->hide_floating_bubble(std::string("abort-cleanup"));
    if (!hidden)
      log::warn(kCommandsTarget,
                "⚠️ [Abort] Failed to hide floating bubble: " + hidden.error());
    input::unregister_escape_shortcut();

    log::info(kCommandsTarget, "🧹 [Abort] Cleaning session state...");
    // Cleared before the waits below. Those steps use the local sid, so they still name the
    // session being aborted.
    set_current_session_id(state, std::nullopt);
    if (sid) {
      log::info(kCommandsTarget, "🧹 [Abort] Cancelling session resources: " + *sid);
      (void)remove_shortcut_start_token(*sid);
      co_await env->pipeline->cancel_session_output(*sid);
      if (Result<> emitted = emit_recording_stopped(
              *env, sid, silent ? BubblePhase::Ready : BubblePhase::Cancelling);
          !emitted) {
        log::warn(kCommandsTarget, "⚠️ [Abort] Failed to notify bubble: " + emitted.error());
      }
    } else {
      // Reached only if an id was seen at entry but the second read found none.
      log::info(kCommandsTarget, "✅ [Abort] Session state already clean");
    }
  } else {
    log::info(kCommandsTarget, "✅ [Abort] UI already clean, skipping UI cleanup");
  }

  if (pool_recording) {
    log::info(kCommandsTarget, "🧹 [Abort] Cancelling SessionPool recording...");
    Result<core::SessionId> cancelled = pool.cancel_recording();
    if (!cancelled) {
      // pool_recording dates from entry, and the waits since then leave time for another task to
      // cancel the session. That outcome is recognised by the wording of the error, so a changed
      // text in the pool would turn this quiet line into a warning.
      if (cancelled.error().find("Invalid current session index") != std::string::npos) {
        log::info(kCommandsTarget, "✅ [Abort] SessionPool already cancelled");
      } else {
        log::warn(kCommandsTarget,
                  "⚠️ [Abort] Failed to cancel SessionPool: " + cancelled.error());
      }
    }
  } else {
    log::info(kCommandsTarget, "✅ [Abort] SessionPool already idle, skipping cancel");
  }

  // The entry value decides here, so the samples are taken and dropped even though
  // finish_recording has already run.
  if (capturing) {
    log::info(kCommandsTarget, "🧹 [Abort] Stopping physical audio recording...");
    (void)audio::take_recorded_samples();
  } else {
    log::info(kCommandsTarget, "✅ [Abort] Physical recording already stopped");
  }

  // Only this recording's own hold on the mute is let go: a mute held for another dictation
  // stays.
  if (sid) {
    // A hold is released by its session id, so a hardware-only cleanup, which normally found no
    // id, skips this step.
    log::info(kCommandsTarget, "🧹 [Abort] Restoring mute guard...");
    Result<> released = co_await env->mute_guard->release(*sid);
    if (!released) {
      log::warn(kCommandsTarget,
                "⚠️ [Abort] Failed to restore mute guard: " + released.error());
    }
  }
  // The early return above does not get here; only a cleanup that really ran clears the pending
  // short press.
  input::SHORT_PRESS_PENDING.exchange(false);
  log::info(kCommandsTarget, "✅ [Abort] Cleanup complete: " + reason);
}

}  // namespace murmurpad::sessions

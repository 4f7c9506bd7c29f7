// The two ends of a press that may prove short: the silent cancel that drops it without a trace
// (no cue, no Cancelling phase, no usage event), and the deferred start effects that a confirmed
// press gets (tray, bubble, start cue, mute).
#include <chrono>

#include "audio/cue_sounds.hpp"
#include "input/trigger_host_actions.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {

using namespace std::chrono_literals;

asio::awaitable<std::string> silent_cancel_recording(Env env, std::string reason) {
  capslock_led_off();
  if (!capture_flag() && !env->pool->has_recording_session() &&
      !is_recording_in_app_state(env->state)) {
    co_return std::string("No active recording to silently cancel");
  }
  log::info(kCommandsTarget, "🤫 Silent cancel requested: " + reason);
  co_await abort_recording_cleanup(env, reason, true);
  std::optional<core::SessionId> owner = env->bubble->get_active_bubble_session();
  (void)emit_bubble_clear_transcription(owner);
  (void)env->bubble->emit_bubble_phase(BubblePhase::Ready, owner);
  if (owner) env->bubble->clear_active_bubble_session(*owner);
  env->tray->force_tray_state(TrayState::Ready);
  stop_realtime_in_background(
      env, "⚠️ Failed to stop realtime session during silent cancel: ", nullptr);
  input::reset_trigger_state_after_recording();
  co_return std::string("Recording silently cancelled");
}

asio::awaitable<std::string> apply_deferred_start_effects(Env env) {
  if (!input::SHORT_PRESS_PENDING.exchange(false))
    co_return std::string("No deferred start effects");
  if (!hardware_recording(*env)) co_return std::string("No active recording for deferred effects");
  env->tray->set_tray_state(TrayState::Recording);
  env->tray->schedule_tray_menu_update(true, false);
  env->tray->schedule_tray_tooltip_update(std::string(kRecordingTooltip));
  if (Result<> shown = co_await env->bubble->show_floating_bubble(); !shown) {
    log::warn(kCommandsTarget, "Failed to show bubble after short press confirm: " + shown.error());
  }
  if (audio::beep_sounds_enabled()) {
    // Only a mute the guard made itself would swallow the cue; a mute the user set stays.
    if (env->mute_guard->holds_own_mute()) {
      co_await env->mute_guard->reset();
      co_await env->clock->sleep_for(100ms);
    }
    Result<> played = co_await audio::play_start_beep_and_wait(*env->clock);
    if (!played)
      log::warn(kCommandsTarget, "⚠️ Deferred start beep failed/timeout: " + played.error());
  }
  // The deferred mute is held for the recording in progress, so its stop, cancel or abort lets
  // go of exactly this hold.
  SessionRef current = env->pool->first_in_state(SessionState::Recording);
  if (load_mute_when_dictating(env->state) && current) {
    Result<> muted = co_await env->mute_guard->acquire(current->id());
    if (!muted)
      log::warn(kCommandsTarget, "⚠️ Failed to apply deferred mute: " + muted.error());
  }
  co_return std::string("Deferred start effects applied");
}

}  // namespace murmurpad::sessions

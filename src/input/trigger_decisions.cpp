// Carrying decisions out through the host: starts (at once or after the hold threshold), the
// several kinds of stop, cancel and Enter; the follow-ups after every release; and the window
// that swallows the synthetic events of the Shift reset key.
#include <algorithm>
#include <chrono>

#include "input/trigger_log.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

// Presses of at least this long are never probed for silence: they are meant.
constexpr std::uint64_t kProbeLimitMs = 1000;
// Longer audio gives no analysis, and the stop then proceeds as a normal one.
constexpr float kProbeMaxDurationSecs = 1.0F;
// Counted from the moment the suppression is armed, which is just before the reset key is sent.
constexpr auto kSuppressionWindow = std::chrono::milliseconds(200);

// Only the two Shift sources have a reset key, and both map to the same one; for other sources the
// callers skip the key and the suppression.
std::optional<ResetKey> reset_key_for(const TriggerSource& source) {
  if (source.is(TriggerSourceKind::Shift) || source.is(TriggerSourceKind::RightShift)) {
    return ResetKey::Shift;
  }
  return std::nullopt;
}

std::string probe_text(const RecordingAnalysis& analysis, std::uint64_t press_ms) {
  return "audio probe duration=" + float_text(analysis.duration_secs) +
         "s rms=" + float_text(analysis.rms) + " max_amp=" + float_text(analysis.peak) +
         " silent=" + bool_text(analysis.is_silent) + " (press_ms=" + std::to_string(press_ms) +
         ")";
}

}  // namespace

// Searches the whole settings list, disabled entries included, and takes the first match. The
// behaviour used for a start comes from trigger_configs_ instead, which holds enabled entries only
// and keeps the last duplicate.
std::optional<TriggerAction> TriggerManager::first_listed_action(
    const TriggerSource& source) const {
  auto found = std::ranges::find(settings_.triggers, source, &TriggerConfig::source);
  if (found == settings_.triggers.end()) return std::nullopt;
  return found->action;
}

// Reads the settings and the trigger table without locking, so the caller must already hold the
// manager's lock.
void TriggerManager::execute_trigger_decision(const TriggerDecision& decision) {
  const TriggerSource& source = decision.source;
  switch (decision.command) {
    case TriggerCommand::Start: {
      const std::optional<TriggerAction> action = first_listed_action(source);
      if (action) {
        // The request flags are set before start_recording, because that call only spawns a task,
        // which may begin on another thread straight away.
        host_->mark_execute_instruction(*action);
        if (*action == TriggerAction::RecordWithEnter) host_->request_enter_after_output();
      }
      auto config = trigger_configs_.find(source);
      if (config != trigger_configs_.end() && config->second.behavior == TriggerBehavior::Toggle) {
        // Also ahead of the start, so the new dictation can find the pending flag and hold back
        // its start effects.
        host_->set_short_press_pending();
        log::info(kManagerTarget, "Toggle mode: scheduling silent cancel after " +
                                      std::to_string(hold_ms()) + "ms for " + log_name(source));
        start_toggle_long_hold_timer(source);
      }
      host_->start_recording();
      if (action) host_->capture_selection(*action);
      return;
    }
    // Nothing is recorded yet: the action is handed to the hold timer. A source missing from the
    // list falls back to Record.
    case TriggerCommand::PendingStart: {
      const TriggerAction action = first_listed_action(source).value_or(TriggerAction::Record);
      log::info(kManagerTarget, "Hold mode: scheduling delayed start after " +
                                    std::to_string(hold_ms()) + "ms for " + log_name(source));
      start_hold_timer(source, action);
      return;
    }
    case TriggerCommand::Cancel:
      host_->cancel_recording();
      return;
    case TriggerCommand::SendEnter:
      host_->send_enter_key();
      return;
    case TriggerCommand::Stop:
      execute_stop(decision);
      return;
  }
}

// Chooses between ignoring the stop, a silent cancel, keeping the recording and a normal stop. In
// Hold mode with a threshold of 300 ms, a press of 120 ms is silently cancelled, one of 450 ms is
// probed and cancelled only if silent, and one of 1500 ms stops normally without a probe.
void TriggerManager::execute_stop(const TriggerDecision& decision) {
  const TriggerSource& source = decision.source;
  // A modifier that is part of a held shortcut must not end the recording that shortcut holds.
  if (std::optional<TriggerSource> held = held_hold_source_locked();
      held && *held != source && held->is(TriggerSourceKind::StandardShortcut) &&
      is_single_key_source(source)) {
    log::info(kManagerTarget, "🎯 [Triggers] Ignoring stop from " + log_name(source) + " while " +
                                  log_name(*held) + " is held");
    return;
  }
  // Tests whether the optional is set, not the value in it. Without that information the stop
  // skips the threshold, the probe and the reset key.
  if (!decision.started_on_press) {
    host_->stop_recording();
    return;
  }

  const std::uint64_t press_ms = decision.press_ms;
  // The lower bound is inclusive and the upper one exclusive: with a threshold of 300 ms, presses
  // of 300 and 999 ms are probed but one of 1000 ms is not. A threshold of 1000 ms or more rules
  // the probe out.
  const bool probed = press_ms >= decision.threshold_ms && press_ms < kProbeLimitMs;
  if (decision.behavior == TriggerBehavior::Hold) {
    if (press_ms < decision.threshold_ms) {
      log::info(kManagerTarget, "Hold mode: short press " + std::to_string(press_ms) + "ms < " +
                                    std::to_string(decision.threshold_ms) +
                                    "ms, silently cancelling for " + log_name(source));
      host_->silent_cancel();
      return;
    }
    if (probed) {
      std::optional<RecordingAnalysis> analysis =
          host_->analyze_current_recording(kProbeMaxDurationSecs);
      // No analysis means nothing could be judged, so the recording is kept and stopped normally
      // rather than discarded.
      if (analysis) {
        log::info(kManagerTarget, "Hold mode: " + probe_text(*analysis, press_ms));
        if (analysis->is_silent) {
          log::info(kManagerTarget, "Hold mode: short silent recording, silently cancelling for " +
                                        log_name(source));
          host_->silent_cancel();
          return;
        }
      }
    }
  } else if ((decision.behavior == TriggerBehavior::ToggleOrHold ||
              decision.behavior == TriggerBehavior::SingleOrLong) &&
             *decision.started_on_press && probed) {
    // Reached only when this press started the recording. A press that found one already running
    // is meant to end it, so its audio is not probed.
    std::optional<RecordingAnalysis> analysis =
        host_->analyze_current_recording(kProbeMaxDurationSecs);
    if (analysis) {
      log::info(kManagerTarget, "Smart mode: " + probe_text(*analysis, press_ms));
      if (analysis->is_silent) {
        log::info(kManagerTarget,
                  "Smart mode: short silent long-press, treating as short press (keep "
                  "recording) for " +
                      log_name(source));
        // The recording may have ended in the meantime; then there is nothing to keep and control
        // falls through to the normal stop.
        if (host_->is_recording()) {
          // Leaves the manager's state as it is after a start, so that it matches the recording
          // that goes on.
          mark_recording_started(source);
          return;
        }
      }
    }
  }
  normal_stop(decision);
}

void TriggerManager::normal_stop(const TriggerDecision& decision) {
  const TriggerSource& source = decision.source;
  log::info(kManagerTarget, "🔑 [ResetKey] Stop context: source=" + log_name(source) +
                                " press_ms=" + std::to_string(decision.press_ms) +
                                " threshold_ms=" + std::to_string(decision.threshold_ms));
  const std::optional<ResetKey> reset_key = reset_key_for(source);
  // The reset key follows long presses only: with a threshold of 300 ms, a Shift press of 299 ms
  // just stops the recording.
  if (decision.press_ms >= decision.threshold_ms && reset_key) {
    log::info(kManagerTarget, "🔑 [ResetKey] Sending reset key " +
                                  std::string(log_name(*reset_key)) + " for " + log_name(source));
    // Must precede send_reset_key, since the simulated Shift reaches the listener like a real one
    // and could otherwise act as a new trigger press.
    arm_synthetic_suppression();
    host_->stop_recording();
    host_->send_reset_key(*reset_key);
    return;
  }
  host_->stop_recording();
}

// Each follow-up is consumed before it is carried out, so a second release does not repeat it. A
// source without stored state has none.
void TriggerManager::run_release_followups(const TriggerSource& source) {
  auto found = source_states_.find(source);
  if (found == source_states_.end()) return;
  if (found->second.deferred_effects_pending) {
    found->second.deferred_effects_pending = false;
    host_->show_bubble_after_short_press();
  }
  if (!found->second.short_press_keep) return;
  // The check above guarantees a value; the exchange reads it and empties the field in one step.
  const ShortPressKeep keep = *std::exchange(found->second.short_press_keep, std::nullopt);
  // Unlike in normal_stop, the key is sent here after a short press, so no threshold is compared.
  if (std::optional<ResetKey> reset_key = reset_key_for(source)) {
    arm_synthetic_suppression();
    host_->send_reset_key(*reset_key);
  }
  // A recording that is not running by now, because it failed to start or has already ended, gets
  // no bubble.
  if (host_->is_recording()) {
    log::info(kManagerTarget, "🎯 [TriggerTiming] Short press keep: source=" + log_name(source) +
                                  " press_ms=" + std::to_string(keep.press_ms) +
                                  " threshold_ms=" + std::to_string(keep.threshold_ms) +
                                  " started_on_press=" + bool_text(keep.started_on_press) +
                                  " behavior=" + std::string(log_name(keep.behavior)));
    host_->show_bubble();
  }
}

// The reset key is a Shift tap, seen by the listener as either Shift source.
void TriggerManager::arm_synthetic_suppression() {
  const Instant at = now();
  for (TriggerSourceKind kind : {TriggerSourceKind::Shift, TriggerSourceKind::RightShift}) {
    const TriggerSource source(kind);
    // Replaces any earlier window. Each Shift source gets its own allowance of one press and one
    // release, because the tap may be reported as either.
    synthetic_suppression_[source] =
        SuppressionWindow{.until = at + kSuppressionWindow, .presses_left = 1, .releases_left = 1};
    clear_press_state(source);
    // Makes the last known event a release at this instant, in keeping with the press state just
    // cleared.
    dedup_cache_[source] = DedupEntry{.at = at, .is_press = false, .held = false};
    press_generations_.erase(source);
  }
}

// The manager-wide flag is set even when the source has no stored state; in that case no entry is
// created for it.
void TriggerManager::mark_recording_started(const TriggerSource& source) {
  recording_ = true;
  auto found = source_states_.find(source);
  if (found == source_states_.end()) return;
  found->second.recording = true;
  found->second.started_on_press = true;
}

}  // namespace murmurpad::input

// The behaviour rules: how a press or a release of a configured source changes its state and the
// manager's recording belief, and which decision it gives.
#include "input/trigger_log.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

// Window in milliseconds within which a further release without a press counts as a repeat of the
// one before.
constexpr std::uint64_t kOrphanReleaseRepeatMs = 200;

// Releases matter only for these actions; decide_release gives no decision for the others.
bool is_record_action(TriggerAction action) {
  return action == TriggerAction::Record || action == TriggerAction::RecordWithEnter ||
         action == TriggerAction::ExecuteInstruction;
}

bool is_smart(TriggerBehavior behavior) {
  return behavior == TriggerBehavior::ToggleOrHold || behavior == TriggerBehavior::SingleOrLong;
}

// Leaves the timing fields of the decision at their defaults; timed_stop fills them in for stops
// that report how long the press lasted.
TriggerDecision plain(TriggerCommand command, const TriggerSource& source) {
  return TriggerDecision{.command = command, .source = source};
}

TriggerDecision timed_stop(const TriggerSource& source, std::uint64_t press_ms,
                           std::uint64_t threshold_ms, TriggerBehavior behavior, bool started) {
  return TriggerDecision{.command = TriggerCommand::Stop,
                         .source = source,
                         .press_ms = press_ms,
                         .threshold_ms = threshold_ms,
                         .behavior = behavior,
                         .started_on_press = started};
}

std::string source_and_behavior(const TriggerSource& source, TriggerBehavior behavior) {
  return "source=" + log_name(source) + " behavior=" + std::string(log_name(behavior));
}

}  // namespace

// Entry point of the rules. A source without a configuration gives no decision and creates no
// state. Otherwise the press or release handler updates the source's own SourceState together with
// recording_, the belief shared by all sources.
std::optional<TriggerDecision> TriggerManager::decide(const TriggerSource& source, bool is_press) {
  auto config = trigger_configs_.find(source);
  if (config == trigger_configs_.end()) return std::nullopt;
  return is_press ? decide_press(source, config->second) : decide_release(source, config->second);
}

std::optional<TriggerDecision> TriggerManager::decide_press(const TriggerSource& source,
                                                            const TriggerConfig& config) {
  SourceState& state = source_states_[source];
  // Every press begins by dropping what earlier events left behind. A stale
  // release_after_long_hold_pending, for example, would later swallow a release without a press
  // that has nothing to do with the cancelled hold.
  state.pressed = true;
  state.pressed_at = now();
  state.short_press_keep.reset();
  state.orphan_release_at.reset();
  state.release_after_long_hold_pending = false;

  switch (config.action) {
    // Cancelling works whatever the configured behaviour, because the action is handled before the
    // behaviour is looked at. Clearing double_tap_active makes the next DoubleTap press of this
    // source start rather than stop.
    case TriggerAction::Cancel:
      recording_ = false;
      state.recording = false;
      state.double_tap_active = false;
      state.pressed_at.reset();
      return plain(TriggerCommand::Cancel, source);
    case TriggerAction::PastePrevious:
      return std::nullopt;
    case TriggerAction::Enter:
      return plain(TriggerCommand::SendEnter, source);
    default:
      break;
  }

  // Sets the shared belief and the source's own flags together. started_on_press is what the
  // release checks later to tell a press that began the recording from one made while it was
  // already running.
  const auto start = [&] {
    recording_ = true;
    state.recording = true;
    state.started_on_press = true;
    state.long_hold_cancelled = false;
    return plain(TriggerCommand::Start, source);
  };

  switch (config.behavior) {
    case TriggerBehavior::Toggle:
      // Tests the shared belief, so this press also stops a recording begun by another source.
      // With started_on_press cleared, the release that follows sets no deferred effects.
      if (recording_) {
        recording_ = false;
        state.recording = false;
        state.started_on_press = false;
        state.long_hold_cancelled = false;
        return plain(TriggerCommand::Stop, source);
      }
      return start();
    case TriggerBehavior::Hold:
      if (recording_) return std::nullopt;
      // A single key may turn out to be part of a combination or a brief tap, so only a
      // PendingStart goes out and neither recording flag is raised. If the key comes up while
      // state.recording is still false, decide_release gives no Stop.
      if (is_single_key_source(source)) {
        state.recording = false;
        state.started_on_press = false;
        state.long_hold_cancelled = false;
        return plain(TriggerCommand::PendingStart, source);
      }
      return start();
    case TriggerBehavior::DoubleTap:
      if (state.double_tap_active) {
        recording_ = false;
        state.recording = false;
        state.double_tap_active = false;
        return plain(TriggerCommand::Stop, source);
      }
      recording_ = true;
      state.recording = true;
      state.double_tap_active = true;
      return plain(TriggerCommand::Start, source);
    case TriggerBehavior::ToggleOrHold:
    case TriggerBehavior::SingleOrLong:
      // While a recording runs, the press itself stops nothing; it only prepares started_on_press,
      // and the release decides.
      if (!recording_) return start();
      // Setting started_on_press makes a bounce look like the starting press, so its short release
      // keeps the recording. With a 320 ms threshold, a release at 1000 and a press at 1200 are
      // 200 ms apart: ignored. A press at 1400 is 400 ms later, leaves the flag false, and its
      // short release stops the recording.
      if (state.last_release_at && now() - *state.last_release_at < double_tap_threshold_) {
        state.started_on_press = true;
        log::info(kManagerTarget, "🎯 [BehaviorHandler] SingleOrLong: debouncing double tap (" +
                                      std::to_string(elapsed_ms(*state.last_release_at, now())) +
                                      "ms < " + std::to_string(settings_.double_tap_threshold_ms) +
                                      "ms), ignoring press");
        return std::nullopt;
      }
      state.started_on_press = false;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<TriggerDecision> TriggerManager::decide_release(const TriggerSource& source,
                                                              const TriggerConfig& config) {
  SourceState& state = source_states_[source];
  // Read before the flag is cleared, since it separates a normal release from one whose press was
  // not seen.
  const bool was_pressed = state.pressed;
  state.pressed = false;
  state.short_press_keep.reset();
  if (!is_record_action(config.action)) return std::nullopt;
  if (!was_pressed) return decide_orphan_release(source, config);

  const Instant at = now();
  const std::uint64_t press_ms = state.pressed_at ? elapsed_ms(*state.pressed_at, at) : 0;
  // The comparison is strict: a press lasting exactly the hold threshold is long. Without a press
  // time the press counts as short, with press_ms 0.
  const bool is_short = !state.pressed_at || at - *state.pressed_at < hold_threshold_;
  // Copied now because released() clears the field before the cases below use the value.
  const bool started = state.started_on_press;
  const auto released = [&] {
    state.pressed_at.reset();
    state.started_on_press = false;
    state.last_release_at = at;
  };
  const auto timing = [&] {
    return "source=" + log_name(source) + " press_ms=" + std::to_string(press_ms) +
           " threshold_ms=" + std::to_string(hold_ms()) + " started_on_press=" + bool_text(started);
  };

  switch (config.behavior) {
    case TriggerBehavior::Toggle:
      // The recording of this press is already cancelled, so its release only cleans up and must
      // leave no deferred effects pending.
      if (state.long_hold_cancelled) {
        released();
        state.long_hold_cancelled = false;
        state.deferred_effects_pending = false;
        return std::nullopt;
      }
      released();
      // True only for the release of the press that started a recording still believed to be
      // running. The release of a stopping press has started false and recording_ false.
      if (started && recording_) state.deferred_effects_pending = true;
      return std::nullopt;
    case TriggerBehavior::Hold:
      released();
      // Checks the source's own flag, not the shared one, so releasing a Hold key whose press was
      // ignored during another recording does not stop that recording.
      if (!state.recording) return std::nullopt;
      recording_ = false;
      state.recording = false;
      return timed_stop(source, press_ms, hold_ms(), TriggerBehavior::Hold, started);
    case TriggerBehavior::DoubleTap:
      return std::nullopt;
    case TriggerBehavior::ToggleOrHold:
    case TriggerBehavior::SingleOrLong:
      released();
      // A tap that began the recording leaves it running hands-free, and short_press_keep records
      // the timing for it. With a 500 ms threshold, a starting press of 120 ms keeps recording,
      // while one of 800 ms falls through and stops on release.
      if (is_short && started) {
        state.short_press_keep = ShortPressKeep{.press_ms = press_ms,
                                                .threshold_ms = hold_ms(),
                                                .behavior = config.behavior,
                                                .started_on_press = true};
        return std::nullopt;
      }
      // The recording may have ended between press and release, and then there is nothing left to
      // stop.
      if (!recording_) return std::nullopt;
      recording_ = false;
      state.recording = false;
      // A short press gets here only when it did not start the recording, so it is the second tap
      // that switches it off.
      if (is_short) {
        log::info(kManagerTarget, "🎯 [TriggerTiming] Short press stop: " + timing() +
                                      " is_recording=true reason=toggle_off");
        return plain(TriggerCommand::Stop, source);
      }
      log::info(kManagerTarget, "🎯 [TriggerTiming] Long press stop: " + timing() +
                                    " is_recording=true reason=hold_release");
      return timed_stop(source, press_ms, hold_ms(), config.behavior, started);
  }
  return std::nullopt;
}

// A release whose press was missed (or forgotten by a reset).
std::optional<TriggerDecision> TriggerManager::decide_orphan_release(const TriggerSource& source,
                                                                     const TriggerConfig& config) {
  SourceState& state = source_states_[source];
  const Instant at = now();
  const auto reset_press = [&] {
    state.pressed_at.reset();
    state.started_on_press = false;
    state.long_hold_cancelled = false;
    state.deferred_effects_pending = false;
  };
  const auto stop_recording_belief = [&] {
    recording_ = false;
    state.recording = false;
  };

  // The release that ends a press whose recording the toggle long-hold timer cancelled. It must
  // not start a new recording: the user held the button to get rid of the dictation.
  if (state.release_after_long_hold_pending) {
    // Consumed once: the next release without a press follows the ordinary rules again.
    state.release_after_long_hold_pending = false;
    state.last_release_at = at;
    log::info(kManagerTarget, "[BehaviorHandler] Release after long-hold cancel consumed: " +
                                  source_and_behavior(source, config.behavior));
    return std::nullopt;
  }

  // Comes before the behaviour checks, so for Caps Lock a lone release can stop a recording under
  // any behaviour but never starts one. is_capslock_source would not do here, as it also accepts
  // "Caps_Lock", which must go on to the rules below.
  if (source.is(TriggerSourceKind::CapsLock) ||
      (source.is(TriggerSourceKind::StandardShortcut) &&
       is_capslock_shortcut(source.shortcut_text(), false))) {
    reset_press();
    state.last_release_at = at;
    state.orphan_release_at = at;
    if (recording_) {
      stop_recording_belief();
      log::info(kManagerTarget,
                "[BehaviorHandler] Release without press for CapsLock while recording: " +
                    source_and_behavior(source, config.behavior) + " -> stop");
      // No press was seen, so the stop reports a duration of 0 and started_on_press false.
      return timed_stop(source, 0, hold_ms(), config.behavior, false);
    }
    log::info(kManagerTarget,
              "[BehaviorHandler] Ignoring release without press for CapsLock (idle): " +
                  source_and_behavior(source, config.behavior));
    return std::nullopt;
  }

  // These behaviours take their meaning from the press, so a lone release changes neither
  // recording_ nor state.recording.
  if (config.behavior == TriggerBehavior::Hold || config.behavior == TriggerBehavior::DoubleTap) {
    log::info(kManagerTarget, "🎯 [BehaviorHandler] Release ignored (no prior press): " +
                                  source_and_behavior(source, config.behavior) + " action=" +
                                  std::string(core::serialize_shortcut_action(config.action)) +
                                  " state_recording=" + bool_text(state.recording));
    reset_press();
    state.last_release_at = at;
    return std::nullopt;
  }

  // The time is renewed on each suppressed release, so the window slides: releases at 0, 150 and
  // 300 ms act once, though the last is 300 ms after the first. A stored time later than the
  // current one also counts as a repeat and skips the subtraction.
  if (state.orphan_release_at &&
      (*state.orphan_release_at > at ||
       elapsed_ms(*state.orphan_release_at, at) < kOrphanReleaseRepeatMs)) {
    state.last_release_at = at;
    state.orphan_release_at = at;
    log::info(kManagerTarget, "[BehaviorHandler] Suppressing duplicate release without press: " +
                                  source_and_behavior(source, config.behavior));
    return std::nullopt;
  }

  // Only Toggle, ToggleOrHold and SingleOrLong get this far. The lone release stands in for a
  // whole tap: it stops a running recording, or else starts one.
  reset_press();
  state.last_release_at = at;
  state.orphan_release_at = at;
  if (recording_) {
    stop_recording_belief();
    log::info(kManagerTarget, "[BehaviorHandler] Release without press: " +
                                  source_and_behavior(source, config.behavior) + " -> stop");
    return timed_stop(source, 0, hold_ms(), config.behavior, false);
  }
  recording_ = true;
  state.recording = true;
  // The start is treated as a tap of zero length, so the recording is kept as after a short
  // starting press. Toggle has no such rule and gets no record.
  if (is_smart(config.behavior)) {
    state.short_press_keep = ShortPressKeep{.press_ms = 0,
                                            .threshold_ms = hold_ms(),
                                            .behavior = config.behavior,
                                            .started_on_press = true};
  }
  log::info(kManagerTarget, "[BehaviorHandler] Release without press: " +
                                source_and_behavior(source, config.behavior) + " -> start");
  return plain(TriggerCommand::Start, source);
}

}  // namespace murmurpad::input

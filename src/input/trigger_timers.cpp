// The time-driven side of the trigger manager: the hold timer that starts a hold-mode recording
// once a key has been held for the hold threshold, the toggle long-hold timer that silently
// cancels a toggle recording whose key is still held, and the release poll that watches the
// modifier flags of a held key every 100 ms and synthesises the key-up the listener may never
// report. Each runs as a task that takes the manager's lock only after its sleep. Also the Caps
// Lock handler and the reset after a recording.
#include <boost/system/system_error.hpp>
#include <chrono>

#include "input/trigger_log.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"

namespace murmurpad::input {
namespace {

constexpr auto kReleasePollInterval = std::chrono::milliseconds(100);

// False when the wait was abandoned (the clock went away).
asio::awaitable<bool> sleep_whole(runtime::Clock& clock, runtime::Clock::Duration delay) {
  try {
    co_await clock.sleep_for(delay);
  } catch (const boost::system::system_error&) {
    co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<void> TriggerManager::run_timer(std::weak_ptr<TriggerManager> weak,
                                                runtime::Clock* clock,
                                                runtime::Clock::Duration delay, TimerCheck check) {
  const bool slept = co_await sleep_whole(*clock, delay);
  if (!slept) co_return;
  std::shared_ptr<TriggerManager> manager = weak.lock();
  if (!manager) co_return;
  std::lock_guard lock(manager->mutex_);
  check(*manager);
}

asio::awaitable<void> TriggerManager::run_release_poll(std::weak_ptr<TriggerManager> weak,
                                                       runtime::Clock* clock, TriggerSource source,
                                                       std::uint64_t generation) {
  for (;;) {
    const bool slept = co_await sleep_whole(*clock, kReleasePollInterval);
    if (!slept) co_return;
    std::shared_ptr<TriggerManager> manager = weak.lock();
    if (!manager) co_return;
    std::lock_guard lock(manager->mutex_);
    if (!manager->release_poll_tick(source, generation)) co_return;
  }
}

void TriggerManager::start_hold_timer(const TriggerSource& source, TriggerAction action) {
  TimerCheck check = [source, action](TriggerManager& manager) {
    manager.hold_timer_fired(source, action);
  };
  runtime::spawn_detached(executor_,
                          run_timer(weak_from_this(), &clock_, hold_threshold_, std::move(check)));
}

void TriggerManager::start_toggle_long_hold_timer(const TriggerSource& source) {
  TimerCheck check = [source](TriggerManager& manager) { manager.toggle_long_hold_fired(source); };
  runtime::spawn_detached(executor_,
                          run_timer(weak_from_this(), &clock_, hold_threshold_, std::move(check)));
}

void TriggerManager::start_release_poll(const TriggerSource& source, std::uint64_t generation) {
  runtime::spawn_detached(executor_,
                          run_release_poll(weak_from_this(), &clock_, source, generation));
}

void TriggerManager::hold_timer_fired(const TriggerSource& source, TriggerAction action) {
  auto found = source_states_.find(source);
  // Released during the delay: the press was too short for a hold.
  if (found == source_states_.end() || !found->second.pressed) return;
  if (host_->is_recording()) {
    log::info(kManagerTarget, "Hold mode: recording already active, skipping delayed start for " +
                                  log_name(source));
    return;
  }
  log::info(kManagerTarget,
            "Hold mode: threshold exceeded, starting recording for " + log_name(source));
  host_->mark_execute_instruction(action);
  if (action == TriggerAction::RecordWithEnter) host_->request_enter_after_output();
  recording_ = true;
  found->second.recording = true;
  found->second.started_on_press = true;
  host_->start_recording();
  host_->capture_selection(action);
}

void TriggerManager::toggle_long_hold_fired(const TriggerSource& source) {
  auto found = source_states_.find(source);
  if (found == source_states_.end() || !found->second.pressed) return;
  auto config = trigger_configs_.find(source);
  if (config == trigger_configs_.end() || config->second.behavior != TriggerBehavior::Toggle) {
    return;
  }
  if (modifier_flags_state(source) == FlagsState::Released) {
    // The key-up was missed: it was a short press after all.
    log::info(kManagerTarget, "Toggle mode: long-hold timer fired but " + log_name(source) +
                                  " no longer pressed (flags), treating as short press");
    clear_press_state(source);
    dedup_cache_[source] = DedupEntry{.at = now(), .is_press = false, .held = false};
    host_->show_bubble_after_short_press();
    return;
  }
  if (!host_->is_recording()) return;
  log::info(kManagerTarget,
            "Toggle mode: long hold detected, silently cancelling for " + log_name(source));
  host_->silent_cancel();
  mark_long_hold_cancelled(source);
  dedup_cache_[source] = DedupEntry{.at = now(), .is_press = false, .held = false};
  press_generations_.erase(source);
}

void TriggerManager::mark_long_hold_cancelled(const TriggerSource& source) {
  recording_ = false;
  auto found = source_states_.find(source);
  if (found == source_states_.end()) return;
  SourceState& state = found->second;
  state.pressed = false;
  state.recording = false;
  state.started_on_press = false;
  state.deferred_effects_pending = false;
  state.long_hold_cancelled = true;
  state.release_after_long_hold_pending = true;
  state.short_press_keep.reset();
  state.pressed_at.reset();
  state.last_release_at = now();
}

bool TriggerManager::release_poll_tick(const TriggerSource& source, std::uint64_t generation) {
  auto current = press_generations_.find(source);
  // A newer press, a release or a reset has taken over.
  if (current == press_generations_.end() || current->second != generation) return false;
  auto state = source_states_.find(source);
  if (state == source_states_.end() || !state->second.pressed) {
    press_generations_.erase(current);
    return false;
  }
  switch (modifier_flags_state(source)) {
    case FlagsState::Pressed:
      return true;
    case FlagsState::Unknown:
      press_generations_.erase(current);
      return false;
    case FlagsState::Released:
      break;
  }
  if (is_capslock_source(source)) {
    caps_lock_pressed_ = false;
    log::info(kCapsLockStateTarget, "🔑 [CapsLock] Release detected via poll, synthesizing key up");
  }
  log::info(kManagerTarget,
            "🎯 [Triggers] Poll detected release for " + log_name(source) + ", synthesizing key up");
  press_generations_.erase(current);
  handle_locked(source, false);
  return false;
}

void TriggerManager::reset_after_recording() {
  std::lock_guard lock(mutex_);
  log::info(kManagerTarget, "🔄 [Triggers] Resetting trigger state after recording");
  recording_ = false;
  forget_presses();
  platform_->set_capslock_led(false);
  dedup_cache_.clear();
  if (key_listener_) key_listener_->reset_listener_state();
  log::info(kManagerTarget, "🔄 [Triggers] Trigger state reset complete (dedup_cache cleared)");
}

void on_capslock_hid_event(bool pressed) {
  log::info(kCapsLockStateTarget, std::string("🔑 [HID-CB] CapsLock ") +
                                      (pressed ? "press" : "release") + " event received");
  if (std::shared_ptr<TriggerManager> manager = trigger_manager()) {
    manager->handle_trigger_event(TriggerSourceKind::CapsLock, pressed);
  }
}

void reset_trigger_state_after_recording() {
  if (std::shared_ptr<TriggerManager> manager = trigger_manager()) manager->reset_after_recording();
}

}  // namespace murmurpad::input

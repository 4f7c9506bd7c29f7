/*
 * Takes each press or release of a trigger source through a fixed run of steps under one mutex:
 * swallow synthetic events, drop duplicates, note the press, align the recording flag with the
 * host, then decide and act. The rules, their execution and the timers work on the same per-source
 * maps. The order matters, because each step relies on state that the one before it settled. The
 * last functions hold the process-wide instance and route events to it, or drop them while there
 * is none.
 */
#include "input/trigger_manager.hpp"

#include <array>
#include <utility>

#include "input/trigger_log.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::input {
namespace {

// Indexed by the enumerator's value, so the order must match TriggerCommand.
constexpr std::array<std::string_view, 5> kCommandNames = {"Start", "Stop", "Cancel",
                                                           "PendingStart", "SendEnter"};

// Both limits are exclusive: an event exactly 50 ms after its twin, or a press exactly 30 ms after
// a release, is not dropped by them.
constexpr std::uint64_t kDuplicateMs = 50;
constexpr std::uint64_t kGhostPressMs = 30;

runtime::SetOnce<std::shared_ptr<TriggerManager>> process_manager;

// The modifier groups that must be down for a source to read as pressed; none for sources the
// flags cannot show.
struct ModifierBits {
  // Pointers to members of ModifierFlags, so one table serves any flags snapshot. A null first
  // means the source has no flag; a null second means one flag is enough.
  bool ModifierFlags::*first = nullptr;
  bool ModifierFlags::*second = nullptr;
};

// Left and right keys share a flag, so a right key still reads as pressed while only its left twin
// is down.
ModifierBits modifier_bits(TriggerSourceKind kind) {
  using F = ModifierFlags;
  using S = TriggerSourceKind;
  switch (kind) {
    case S::Command:
    case S::RightCommand:
      return {&F::command};
    case S::Option:
    case S::RightOption:
      return {&F::option};
    case S::Shift:
    case S::RightShift:
      return {&F::shift};
    case S::Control:
    case S::RightControl:
      return {&F::control};
    case S::OptionCommand:
      return {&F::option, &F::command};
    case S::ControlCommand:
      return {&F::control, &F::command};
    case S::ControlOption:
      return {&F::control, &F::option};
    case S::ShiftCommand:
      return {&F::shift, &F::command};
    case S::OptionShift:
      return {&F::option, &F::shift};
    case S::ControlShift:
      return {&F::control, &F::shift};
    default:
      return {};
  }
}

std::string event_text(const TriggerSource& source, bool is_press) {
  return "source=" + log_name(source) + " is_press=" + bool_text(is_press);
}

}  // namespace

std::string_view log_name(TriggerCommand command) {
  return kCommandNames[static_cast<std::size_t>(command)];
}

std::shared_ptr<TriggerManager> TriggerManager::create(std::shared_ptr<TriggerHost> host,
                                                       runtime::Clock& clock,
                                                       asio::any_io_executor executor) {
  // The constructor is private, which rules out std::make_shared here.
  return std::shared_ptr<TriggerManager>(
      new TriggerManager(std::move(host), clock, std::move(executor)));
}

// The thresholds are computed from settings_, which works because the class declares settings_
// before them; keep that order.
TriggerManager::TriggerManager(std::shared_ptr<TriggerHost> host, runtime::Clock& clock,
                               asio::any_io_executor executor)
    : clock_(clock),
      executor_(std::move(executor)),
      hold_threshold_(threshold_duration(settings_.hold_threshold_ms)),
      double_tap_threshold_(threshold_duration(settings_.double_tap_threshold_ms)),
      host_(std::move(host)),
      platform_(std::make_shared<NoTriggerPlatform>()) {}

TriggerManager::~TriggerManager() {
  if (key_listener_) key_listener_->stop();
}

void TriggerManager::install_host(std::shared_ptr<TriggerHost> host) {
  std::lock_guard lock(mutex_);
  // Waits for an event in progress, which finishes with the old host. If this was the last
  // reference, the old host is destroyed with the lock held, so its destructor must not call the
  // manager.
  host_ = std::move(host);
}

void TriggerManager::install_platform(std::shared_ptr<TriggerPlatform> platform) {
  std::lock_guard lock(mutex_);
  platform_ = std::move(platform);
}

void TriggerManager::dispatch_trigger_event(const TriggerSource& source, bool is_press) {
  // Logged before the lock is taken, so the arrival shows even while another event is still being
  // handled.
  log::info(kManagerTarget, "🎯 [TriggerEvent] recv " + event_text(source, is_press));
  handle_trigger_event(source, is_press);
}

void TriggerManager::handle_trigger_event(const TriggerSource& source, bool is_press) {
  std::lock_guard lock(mutex_);
  handle_locked(source, is_press);
}

void TriggerManager::handle_enter_key() {
  std::lock_guard lock(mutex_);
  log::info(kManagerTarget, "⏎ [Triggers] Enter key pressed, notifying action handler");
  // Runs with the lock held, and the mutex is not recursive: a host that called back into the
  // manager from here would deadlock.
  host_->emit_enter_key_pressed();
}

std::optional<TriggerSource> TriggerManager::held_hold_source() const {
  std::lock_guard lock(mutex_);
  return held_hold_source_locked();
}

// The caller holds the lock. When several sources qualify, the first in the map's order wins; a
// source whose trigger is no longer configured is skipped even if it is still held.
std::optional<TriggerSource> TriggerManager::held_hold_source_locked() const {
  for (const auto& [source, state] : source_states_) {
    if (!state.pressed || !state.started_on_press) continue;
    auto config = trigger_configs_.find(source);
    if (config == trigger_configs_.end()) continue;
    const TriggerBehavior behavior = config->second.behavior;
    if (behavior == TriggerBehavior::Hold || behavior == TriggerBehavior::ToggleOrHold ||
        behavior == TriggerBehavior::SingleOrLong) {
      return source;
    }
  }
  return std::nullopt;
}

TriggerSettings TriggerManager::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

bool TriggerManager::recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

std::optional<SourceState> TriggerManager::source_state(const TriggerSource& source) const {
  std::lock_guard lock(mutex_);
  auto found = source_states_.find(source);
  if (found == source_states_.end()) return std::nullopt;
  return found->second;
}

std::optional<DedupEntry> TriggerManager::dedup_entry(const TriggerSource& source) const {
  std::lock_guard lock(mutex_);
  auto found = dedup_cache_.find(source);
  if (found == dedup_cache_.end()) return std::nullopt;
  return found->second;
}

void TriggerManager::handle_locked(const TriggerSource& source, bool is_press) {
  // One time reading serves both the suppression window and the dedup check, so they judge the
  // event by the same instant.
  const Instant at = now();
  if (swallow_synthetic(source, is_press, at)) return;

  auto config = trigger_configs_.find(source);
  const bool enabled = config != trigger_configs_.end();
  const std::optional<TriggerBehavior> behavior =
      enabled ? std::optional(config->second.behavior) : std::nullopt;
  auto state = source_states_.find(source);
  const bool pressed = state != source_states_.end() && state->second.pressed;
  // Double taps are made of quick repeated events that the time limits could drop, so they bypass
  // dedup and leave no cache entry here. A source without a config has no behavior, which compares
  // unequal to DoubleTap, so it is still deduplicated.
  const bool dedup = behavior != TriggerBehavior::DoubleTap &&
                     !source.is(TriggerSourceKind::DoubleOption) &&
                     !source.is(TriggerSourceKind::DoubleCommand);
  log::info(kManagerTarget,
            "🎯 [TriggerEvent] state " + event_text(source, is_press) +
                " behavior=" + optional_behavior_text(behavior) + " enabled=" + bool_text(enabled) +
                " pressed=" + bool_text(pressed) + " recording=" + bool_text(recording_) +
                " dedup=" + bool_text(dedup));

  if (dedup && !pass_dedup(source, is_press, at)) return;

  if (!is_press) {
    // Without its generation entry, a release poll started for this press no longer matches
    // anything current.
    press_generations_.erase(source);
    if (is_capslock_source(source)) caps_lock_pressed_ = false;
  } else if (modifier_flags_state(source) != FlagsState::Unknown) {
    note_press(source);
  }

  // Must come before decide(), so that the rules do not work from a recording that has already
  // ended or miss one started by other means.
  const bool actually_recording = resync_recording(is_press);

  std::optional<TriggerDecision> decision = decide(source, is_press);
  if (decision) {
    log::info(kManagerTarget, "Trigger action: " + std::string(log_name(decision->command)) +
                                  " from " + log_name(source));
    execute_trigger_decision(*decision);
  } else if (is_press) {
    // Looked up again because the iterator taken at the start may be the end iterator, while
    // decide() can have created or changed the state since.
    auto after = source_states_.find(source);
    log::info(kManagerTarget,
              "🎯 [TriggerEvent] no action on press: source=" + log_name(source) + " behavior=" +
                  optional_behavior_text(behavior) + " enabled=" + bool_text(enabled) +
                  " pressed=" + bool_text(after != source_states_.end() && after->second.pressed) +
                  " recording=" + bool_text(recording_) +
                  " actual_recording=" + bool_text(actually_recording));
  }
  if (!is_press) run_release_followups(source);
}

// Counts presses and releases separately. With one of each left, a press makes it 0 and 1, the
// matching release 0 and 0, and the window is erased; a second press in between passes as real.
bool TriggerManager::swallow_synthetic(const TriggerSource& source, bool is_press, Instant at) {
  auto window = synthetic_suppression_.find(source);
  if (window == synthetic_suppression_.end()) return false;
  bool swallowed = false;
  if (at < window->second.until) {
    std::uint8_t& left = is_press ? window->second.presses_left : window->second.releases_left;
    if (left > 0) {
      --left;
      swallowed = true;
    }
    if (window->second.presses_left == 0 && window->second.releases_left == 0) {
      synthetic_suppression_.erase(window);
    }
  } else {
    // An expired window is dropped whatever its counts, and the event goes on as a real one.
    synthetic_suppression_.erase(window);
  }
  // held is false even for a swallowed press, so the next real press is not taken for a repeat of
  // it. The time still counts for the duplicate and ghost limits.
  if (swallowed) dedup_cache_[source] = DedupEntry{.at = at, .is_press = is_press, .held = false};
  return swallowed;
}

// Only accepted events update the cache, so dropped ones do not extend the limit. With releases at
// 0, 40 and 60 ms, the second is dropped, and the third is measured from 0 and passes.
bool TriggerManager::pass_dedup(const TriggerSource& source, bool is_press, Instant at) {
  auto cached = dedup_cache_.find(source);
  if (cached != dedup_cache_.end()) {
    const DedupEntry last = cached->second;
    const std::uint64_t elapsed = elapsed_ms(last.at, at);
    if (last.is_press == is_press && elapsed < kDuplicateMs) {
      log::info(kManagerTarget, "🧊 [Triggers] Dedup suppressed duplicate " +
                                    event_text(source, is_press) +
                                    " elapsed_ms=" + std::to_string(elapsed));
      return false;
    }
    if (!last.is_press && is_press && elapsed < kGhostPressMs) {
      log::info(kManagerTarget, "🧊 [Triggers] Dedup suppressed ghost press source=" +
                                    log_name(source) + " elapsed_ms=" + std::to_string(elapsed));
      return false;
    }
    // A second press without a release is either key repeat or a sign that the release was lost.
    // Only flags that show the key up prove the latter; then the old press is cleared and this one
    // is accepted as new. Unknown counts as still held.
    if (is_press && last.held) {
      const FlagsState flags = modifier_flags_state(source);
      if (flags == FlagsState::Released) {
        log::info(kManagerTarget, "🧊 [Triggers] Dedup stale press cleared for " +
                                      log_name(source) + " (flags show released)");
        clear_press_state(source);
        press_generations_.erase(source);
      } else {
        log::info(kManagerTarget,
                  "🧊 [Triggers] Dedup suppressed repeat source=" + log_name(source) +
                      " elapsed_ms=" + std::to_string(elapsed) +
                      (flags == FlagsState::Pressed ? " flags=pressed" : " flags=unknown"));
        return false;
      }
    }
  }
  dedup_cache_[source] = DedupEntry{.at = at, .is_press = is_press, .held = is_press};
  return true;
}

void TriggerManager::note_press(const TriggerSource& source) {
  if (is_capslock_source(source)) {
    const bool led = platform_->read_capslock_led();
    caps_lock_pressed_ = true;
    caps_led_on_press_ = led;
    log::info(kCapsLockStateTarget,
              "🔑 [CapsLock] Marked pressed, LED state on press: " + bool_text(led));
    log::info(kCapsLockStateTarget,
              "🔑 [CapsLock] Press detected, LED state = " + bool_text(caps_led_on_press_.load()));
  }
  // The counter is shared by all sources and only grows, so no two presses get the same number and
  // a poll left from an earlier press can be told from the current one.
  const std::uint64_t generation = ++press_generation_counter_;
  press_generations_[source] = generation;
  start_release_poll(source, generation);
}

// The host's answer wins over recording_. If the recording ended without the manager, all press
// state is reset, so a release handled now finds its source not pressed. If one runs unknown to
// the manager, only the flag is set and no source is marked as its starter.
bool TriggerManager::resync_recording(bool is_press) {
  const bool actually_recording = host_->is_recording();
  if (!is_press && recording_ && actually_recording) return actually_recording;
  if (recording_ && !actually_recording) {
    recording_ = false;
    forget_presses();
    // Clears only the held marks; the times stay, so duplicates of recent events are still caught
    // while the next press is not rejected as a repeat.
    for (auto& [source, entry] : dedup_cache_) entry.held = false;
    if (key_listener_) key_listener_->reset_listener_state();
  } else if (actually_recording && !recording_) {
    recording_ = true;
  }
  return actually_recording;
}

// Keeps the entries with last_release_at, orphan_release_at and release_after_long_hold_pending,
// since later releases are still judged by them.
void TriggerManager::forget_presses() {
  for (auto& [source, state] : source_states_) {
    state.pressed = false;
    state.recording = false;
    state.double_tap_active = false;
    state.started_on_press = false;
    state.long_hold_cancelled = false;
    state.deferred_effects_pending = false;
    state.pressed_at.reset();
    state.short_press_keep.reset();
  }
}

FlagsState TriggerManager::modifier_flags_state(const TriggerSource& source) {
  if (is_capslock_source(source)) {
    // Caps Lock is answered from the manager's own mark, set in note_press() and cleared on
    // release, not from the platform's flags.
    return caps_lock_pressed_ ? FlagsState::Pressed : FlagsState::Released;
  }
  const ModifierBits bits = modifier_bits(source.kind());
  if (bits.first == nullptr) return FlagsState::Unknown;
  const std::optional<ModifierFlags> flags = platform_->modifier_flags();
  if (!flags) return FlagsState::Unknown;
  // A combination needs both flags: OptionCommand with only Option down reads as Released.
  const bool down = (*flags).*bits.first && (bits.second == nullptr || (*flags).*bits.second);
  return down ? FlagsState::Pressed : FlagsState::Released;
}

// Treats the press as if it had just been released, hence the new last_release_at. Unlike
// forget_presses() it leaves the recording mark alone, because losing a release says nothing about
// the recording. An unseen source gets no entry.
void TriggerManager::clear_press_state(const TriggerSource& source) {
  auto found = source_states_.find(source);
  if (found == source_states_.end()) return;
  SourceState& state = found->second;
  state.pressed = false;
  state.double_tap_active = false;
  state.started_on_press = false;
  state.long_hold_cancelled = false;
  state.deferred_effects_pending = false;
  state.pressed_at.reset();
  state.short_press_keep.reset();
  state.orphan_release_at.reset();
  state.last_release_at = now();
}

bool install_trigger_manager(std::shared_ptr<TriggerManager> manager) {
  return process_manager.set(std::move(manager));
}

std::shared_ptr<TriggerManager> init_trigger_manager(std::shared_ptr<TriggerHost> host) {
  if (std::shared_ptr<TriggerManager> manager = trigger_manager()) {
    manager->install_host(std::move(host));
    return manager;
  }
  // The host is passed as a copy because it is needed again below if another thread installs its
  // manager first.
  std::shared_ptr<TriggerManager> created =
      TriggerManager::create(host, runtime::real_clock(), runtime::global().executor());
  // Another thread may have won the race; its manager then takes the host.
  if (!install_trigger_manager(created)) {
    if (std::shared_ptr<TriggerManager> existing = trigger_manager()) {
      existing->install_host(std::move(host));
    }
  }
  // Returns the installed manager, not the one created here, which is discarded if the race was
  // lost.
  return trigger_manager();
}

std::shared_ptr<TriggerManager> trigger_manager() {
  // The slot yields a null pointer until it is set. Callers get their own shared_ptr, which keeps
  // the manager alive during their call.
  const std::shared_ptr<TriggerManager>* manager = process_manager.get();
  return manager ? *manager : nullptr;
}

void dispatch_trigger_event(const TriggerSource& source, bool is_press) {
  std::shared_ptr<TriggerManager> manager = trigger_manager();
  if (!manager) {
    // Writes the same arrival line the manager would, so a dropped event still appears in the log
    // as received.
    log::info(kManagerTarget, "🎯 [TriggerEvent] recv " + event_text(source, is_press));
    log::warn(kManagerTarget, "🎯 [TriggerEvent] dropped " + event_text(source, is_press) +
                                  " reason=manager_unavailable");
    return;
  }
  manager->dispatch_trigger_event(source, is_press);
}

}  // namespace murmurpad::input

// The trigger manager: the one owner of special-trigger state. Every input hook reports presses
// and releases to it; it swallows the synthetic events of its own reset key, drops duplicate and
// ghost events, keeps per-source press state and its belief whether a recording runs, applies the
// behaviour rules of the source's TriggerConfig and carries the outcome out through the
// TriggerHost. There is no queue: each event is handled on the reporting thread under the
// manager's one mutex, so events are handled strictly one at a time.
//
// What the X11 input layer calls:
//   - the key listener: dispatch_trigger_event() for each TriggerEvent it produces, and
//     handle_enter_key() for Return and keypad Enter, always after releasing its own locks;
//   - the mouse tap: handle_trigger_event() for each press and release of an intercepted button;
//   - the Caps Lock watcher: on_capslock_hid_event() (trigger_timers.cpp) for each edge;
//   - the listener watchdog: key_listener_running() and restart_key_listener();
//   - start-up: install_platform() with its TriggerPlatform.
// The manager may hold its lock while it calls into TriggerPlatform and TriggerKeyListener (and
// so take their locks), never the reverse.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "input/trigger_host.hpp"
#include "input/trigger_model.hpp"
#include "input/trigger_platform.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::input {

namespace asio = boost::asio;

using Instant = runtime::Clock::SteadyTime;

// The physical state of a source as the modifier flags show it.
enum class FlagsState { Pressed, Released, Unknown };

// A short press that keeps the recording running; consumed after the release.
struct ShortPressKeep {
  std::uint64_t press_ms = 0;
  std::uint64_t threshold_ms = 0;
  TriggerBehavior behavior = TriggerBehavior::Toggle;
  bool started_on_press = false;

  bool operator==(const ShortPressKeep&) const = default;
};

// Press state of one source; created on its first press or release, never removed.
struct SourceState {
  std::optional<Instant> pressed_at;
  // The last release, or a press cleared as stale.
  std::optional<Instant> last_release_at;
  // The last release without press that was acted on or suppressed.
  std::optional<Instant> orphan_release_at;
  std::optional<ShortPressKeep> short_press_keep;
  bool pressed = false;
  bool recording = false;          // this source started the running recording
  bool double_tap_active = false;  // a double tap started it; the next double tap stops it
  bool started_on_press = false;   // the current press started it
  bool long_hold_cancelled = false;
  bool deferred_effects_pending = false;  // the deferred start effects follow this release
  // The toggle long-hold timer cancelled this press's recording: its release, when it comes, is
  // consumed. Survives the reset after recording (the cancel itself resets); the next press
  // clears it.
  bool release_after_long_hold_pending = false;
};

// The last accepted event of a source.
struct DedupEntry {
  Instant at;
  bool is_press = false;
  bool held = false;  // a press not yet released
};

// Synthetic events of the reset key still to be swallowed.
struct SuppressionWindow {
  Instant until;
  std::uint8_t presses_left = 0;
  std::uint8_t releases_left = 0;
};

enum class TriggerCommand { Start, Stop, Cancel, PendingStart, SendEnter };
std::string_view log_name(TriggerCommand command);

// The outcome of the behaviour rules for one event. A plain decision has only the command and
// the source; started_on_press is then absent.
struct TriggerDecision {
  TriggerCommand command = TriggerCommand::Start;
  TriggerSource source;
  std::uint64_t press_ms = 0;
  std::uint64_t threshold_ms = 0;
  TriggerBehavior behavior = TriggerBehavior::Toggle;
  std::optional<bool> started_on_press{};
};

class TriggerManager : public std::enable_shared_from_this<TriggerManager> {
 public:
  // Starts with the default TriggerSettings and NoTriggerPlatform. Hold timers, toggle long-hold
  // timers and release polls are tasks on `executor` that wait on `clock`; the clock must outlive
  // them.
  static std::shared_ptr<TriggerManager> create(std::shared_ptr<TriggerHost> host,
                                                runtime::Clock& clock,
                                                asio::any_io_executor executor);
  ~TriggerManager();
  TriggerManager(const TriggerManager&) = delete;
  TriggerManager& operator=(const TriggerManager&) = delete;

  // Replaces the host (start-up installs the application's).
  void install_host(std::shared_ptr<TriggerHost> host);
  void install_platform(std::shared_ptr<TriggerPlatform> platform);

  // The key listener's event sink: logs the event, then handles it.
  void dispatch_trigger_event(const TriggerSource& source, bool is_press);
  // The state machine for one event (the mouse tap and the Caps Lock handler call it directly).
  void handle_trigger_event(const TriggerSource& source, bool is_press);
  // Return or keypad Enter was pressed: tells the front end.
  void handle_enter_key();
  // A source that is held, started the running recording on its press, and whose trigger is
  // hold, toggle_or_hold or single_or_long.
  std::optional<TriggerSource> held_hold_source() const;

  // Puts new settings in force as a whole (trigger_apply.cpp).
  void apply_trigger_settings(TriggerSettings settings);
  // After a recording ends: no source pressed, no recording believed, dedup cache empty, Caps Lock
  // LED off (trigger_timers.cpp).
  void reset_after_recording();

  // For the listener watchdog.
  bool key_listener_running() const;
  // Stops the listener and starts a fresh one with the current settings.
  void restart_key_listener();

  // Observers.
  TriggerSettings settings() const;
  bool recording() const;  // the manager's belief
  std::optional<SourceState> source_state(const TriggerSource& source) const;
  std::optional<DedupEntry> dedup_entry(const TriggerSource& source) const;
  bool caps_lock_pressed() const { return caps_lock_pressed_.load(); }

 private:
  TriggerManager(std::shared_ptr<TriggerHost> host, runtime::Clock& clock,
                 asio::any_io_executor executor);

  using Lock = std::unique_lock<std::mutex>;

  // The steps of handle_trigger_event (trigger_manager.cpp); the caller holds the lock.
  void handle_locked(const TriggerSource& source, bool is_press);
  bool swallow_synthetic(const TriggerSource& source, bool is_press, Instant now);
  // False when the event is dropped as a duplicate, ghost or repeat.
  bool pass_dedup(const TriggerSource& source, bool is_press, Instant now);
  void note_press(const TriggerSource& source);
  // Answers whether a recording actually runs.
  bool resync_recording(bool is_press);
  FlagsState modifier_flags_state(const TriggerSource& source);
  void clear_press_state(const TriggerSource& source);
  void forget_presses();
  std::optional<TriggerSource> held_hold_source_locked() const;

  // The behaviour rules (trigger_rules.cpp).
  std::optional<TriggerDecision> decide(const TriggerSource& source, bool is_press);
  std::optional<TriggerDecision> decide_press(const TriggerSource& source,
                                              const TriggerConfig& config);
  std::optional<TriggerDecision> decide_release(const TriggerSource& source,
                                                const TriggerConfig& config);
  std::optional<TriggerDecision> decide_orphan_release(const TriggerSource& source,
                                                       const TriggerConfig& config);

  // Carrying decisions out (trigger_decisions.cpp).
  void execute_trigger_decision(const TriggerDecision& decision);
  void execute_stop(const TriggerDecision& decision);
  void normal_stop(const TriggerDecision& decision);
  void run_release_followups(const TriggerSource& source);
  void arm_synthetic_suppression();
  void mark_recording_started(const TriggerSource& source);
  // The action of the first listed entry for the source, enabled or not.
  std::optional<TriggerAction> first_listed_action(const TriggerSource& source) const;

  // Timers (trigger_timers.cpp). A task holds the manager weakly: a manager that is gone when
  // the delay has passed is left alone.
  using TimerCheck = std::function<void(TriggerManager&)>;
  // Sleeps the delay, then runs the check under the manager's lock.
  static asio::awaitable<void> run_timer(std::weak_ptr<TriggerManager> weak, runtime::Clock* clock,
                                         runtime::Clock::Duration delay, TimerCheck check);
  static asio::awaitable<void> run_release_poll(std::weak_ptr<TriggerManager> weak,
                                                runtime::Clock* clock, TriggerSource source,
                                                std::uint64_t generation);
  void start_hold_timer(const TriggerSource& source, TriggerAction action);
  void start_toggle_long_hold_timer(const TriggerSource& source);
  void start_release_poll(const TriggerSource& source, std::uint64_t generation);
  void hold_timer_fired(const TriggerSource& source, TriggerAction action);
  void toggle_long_hold_fired(const TriggerSource& source);
  // False when the poll ends.
  bool release_poll_tick(const TriggerSource& source, std::uint64_t generation);
  void mark_long_hold_cancelled(const TriggerSource& source);

  // The key listener (trigger_apply.cpp).
  void start_key_listener_locked();
  void stop_key_listener_locked();

  Instant now() const { return clock_.now(); }
  std::uint64_t hold_ms() const { return settings_.hold_threshold_ms; }

  runtime::Clock& clock_;
  const asio::any_io_executor executor_;

  mutable std::mutex mutex_;
  TriggerSettings settings_;
  runtime::Clock::Duration hold_threshold_;
  runtime::Clock::Duration double_tap_threshold_;
  std::map<TriggerSource, TriggerConfig> trigger_configs_;
  std::map<TriggerSource, SourceState> source_states_;
  bool recording_ = false;
  std::shared_ptr<TriggerHost> host_;
  std::shared_ptr<TriggerPlatform> platform_;
  std::map<TriggerSource, DedupEntry> dedup_cache_;
  std::map<TriggerSource, std::uint64_t> press_generations_;
  std::map<TriggerSource, SuppressionWindow> synthetic_suppression_;
  std::unique_ptr<TriggerKeyListener> key_listener_;
  std::uint64_t press_generation_counter_ = 0;

  // Caps Lock as far as the manager knows; written under the lock, readable without it.
  std::atomic<bool> caps_lock_pressed_{false};
  std::atomic<bool> caps_led_on_press_{false};
};

// The process-wide manager, installed once by start-up; false when one is installed already.
bool install_trigger_manager(std::shared_ptr<TriggerManager> manager);
// Start-up's step: creates and installs the process-wide manager (on the real clock, its timers
// on the process-wide runtime) when there is none yet, and gives it `host`, replacing any host it
// held. The input hooks and their platform are the X11 layer's part of the start-up.
std::shared_ptr<TriggerManager> init_trigger_manager(std::shared_ptr<TriggerHost> host);
// Null until start-up has installed it.
std::shared_ptr<TriggerManager> trigger_manager();

// The key listener's sink for the process-wide manager: logs the event, and drops it with a
// warning ("reason=manager_unavailable") while no manager is installed.
void dispatch_trigger_event(const TriggerSource& source, bool is_press);
// The Caps Lock watcher's handler: logs the edge and hands it to the process-wide manager.
void on_capslock_hid_event(bool pressed);
// Called by the recording code when a recording ends; does nothing without a manager.
void reset_trigger_state_after_recording();
// Logs the enabled entries and applies the settings to the process-wide manager (dropped while
// none is installed).
void update_trigger_settings(TriggerSettings settings);

}  // namespace murmurpad::input

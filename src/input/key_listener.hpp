// The key listener: observes keyboard and mouse input of the whole desktop through the
// key-listening facility and turns it into TriggerEvent values for the trigger manager, by the
// input rules (input_rules.hpp). It serves the triggers the global-shortcut plug-in cannot
// register: single modifiers with left and right told apart, double taps, two-modifier
// combinations, mouse buttons and shortcuts whose main key is Tab, Space, Caps Lock or a numpad
// key. It only observes: every event still reaches the application it was meant for.
//
// The trigger manager holds at most one listener (trigger_manager.hpp) and starts, reconfigures,
// resets and stops it under its lock. The event callback delivers the events of one input only
// after it has released the listener's lock, because the sinks lock the manager.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "input/input_rules.hpp"
#include "input/key_listener_facility.hpp"
#include "input/trigger_platform.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

// Where the listener's output goes: the manager's dispatch_trigger_event and handle_enter_key.
struct KeyListenerSinks {
  std::function<void(const TriggerEvent&)> event_sink;
  std::function<void()> enter_sink;
};

// The listener's data, shared with the facility's callback: a callback that runs after the
// listener is gone finds `running` cleared and does nothing.
struct KeyListenerCore {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> hold_threshold_ms{500};
  std::mutex mutex;  // guards sources, taps and state, in that order of use
  ListenerSources sources;
  DoubleTapDetector taps;
  ListenerState state;
  KeyListenerSinks sinks;
  runtime::Clock* clock = nullptr;
};

class KeyListener final : public TriggerKeyListener {
 public:
  // Configures a new listener with `settings` and starts listening. Fails with "No listener
  // triggers enabled" when no trigger of the settings is enabled. A facility that cannot listen
  // is logged; the listener then runs without events.
  static Result<std::unique_ptr<KeyListener>> start(const TriggerSettings& settings,
                                                    KeyListenerSinks sinks, runtime::Clock& clock,
                                                    KeyListenerFacility& facility);

  bool is_running() const override;
  // The enabled sources and their behaviours (a later entry for the same source wins), both
  // thresholds; forgets combinations and holds but keeps the modifier flags, so a modifier held
  // during the change is still known to be down.
  void configure(const TriggerSettings& settings) override;
  // Forgets combinations and holds; no combination is evaluated for 50 ms.
  void reset_listener_state() override;
  // Clears `running`; the facility's later events are ignored.
  void stop() override;

  // The facility's callback.
  static void on_listener_event(const std::shared_ptr<KeyListenerCore>& core, const RawInput& raw);

  std::shared_ptr<KeyListenerCore> core() const { return core_; }

 private:
  explicit KeyListener(std::shared_ptr<KeyListenerCore> core) : core_(std::move(core)) {}
  std::shared_ptr<KeyListenerCore> core_;
};

// The time of the last event a running listener saw; none before the first. Shared by every
// listener of the process.
std::optional<runtime::Clock::SteadyTime> last_listener_event();

}  // namespace murmurpad::input

// What the trigger manager needs of the desktop: the physical modifier state, the Caps Lock LED
// and trigger mode, the mouse buttons to intercept, and the key listener. The X11 input layer
// implements it and installs it in the manager at start-up; until then the manager runs on
// NoTriggerPlatform, which sees nothing and starts no listener.
//
// The manager calls every operation with its own lock held. An implementation may take its own
// locks inside (manager first, then the listener's), but must never call back into the manager
// from here: events go to the manager only after the implementation has released its locks.
#pragma once

#include <memory>
#include <optional>
#include <set>

#include "input/trigger_model.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

// Which modifier groups are physically down right now. Left and right are not told apart.
struct ModifierFlags {
  bool command = false;  // Super
  bool option = false;   // Alt (Right Alt as AltGr included)
  bool shift = false;
  bool control = false;

  bool operator==(const ModifierFlags&) const = default;
};

// The manager's handle on a running key listener.
class TriggerKeyListener {
 public:
  virtual ~TriggerKeyListener() = default;
  // Cleared once the listener is stopped; events are then ignored.
  virtual bool is_running() const = 0;
  // Takes over the enabled sources, their behaviours and both thresholds; keeps the modifier
  // state.
  virtual void configure(const TriggerSettings& settings) = 0;
  // Forgets combinations and hold state, and blocks combinations for a moment.
  virtual void reset_listener_state() = 0;
  // Stops delivering events (the manager logs the stop).
  virtual void stop() = 0;
};

class TriggerPlatform {
 public:
  virtual ~TriggerPlatform() = default;

  // nullopt when the state cannot be read (every modifier source then reads as unknown).
  virtual std::optional<ModifierFlags> modifier_flags() = 0;
  // The Caps Lock LED of the keyboard; false when it cannot be read.
  virtual bool read_capslock_led() = 0;
  // Sets the LED of every keyboard; true when at least one was set.
  virtual bool set_capslock_led(bool on) = 0;
  // In trigger mode a Caps Lock press leaves the lock state off (no capitals).
  virtual void set_capslock_trigger_mode(bool enabled) = 0;
  // The mouse buttons (MouseMiddle, MouseX1, MouseX2) the mouse tap swallows and reports.
  virtual void set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons) = 0;
  // Creates a listener configured with `settings` and starts it; the manager logs the outcome.
  // Fails when none of the settings' triggers is a listener trigger or listening is impossible.
  virtual Result<std::unique_ptr<TriggerKeyListener>> start_key_listener(
      const TriggerSettings& settings) = 0;
};

// Reads nothing and starts nothing: the listener start fails with "Platform not supported".
class NoTriggerPlatform final : public TriggerPlatform {
 public:
  std::optional<ModifierFlags> modifier_flags() override { return std::nullopt; }
  bool read_capslock_led() override { return false; }
  bool set_capslock_led(bool) override { return false; }
  void set_capslock_trigger_mode(bool) override {}
  void set_mouse_intercept_buttons(const std::set<TriggerSource>&) override {}
  Result<std::unique_ptr<TriggerKeyListener>> start_key_listener(const TriggerSettings&) override {
    return fail("Platform not supported");
  }
};

}  // namespace murmurpad::input

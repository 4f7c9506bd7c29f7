// The hub's connection for short requests from any thread: the physical key state, the Caps Lock
// lock and the Caps Lock lamp. One request at a time.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/linux/x11/x11_display.hpp"
#include "runtime/result.hpp"

struct _XkbIndicatorMapRec;

namespace murmurpad::platform::x11 {

// Which modifier keys are physically down; left and right are not told apart.
struct PhysicalModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
};

// The keyboard's XKB indicator named "Caps Lock": whether the keymap has one that belongs to
// the keyboard, its index and whether it is lit. A keymap without it has no lamp to drive.
struct CapsLockIndicator {
  bool found = false;
  int index = 0;
  bool lit = false;
};

class X11QueryConnection {
 public:
  static Result<std::unique_ptr<X11QueryConnection>> open();
  ~X11QueryConnection();

  // From XQueryKeymap, by key code.
  std::optional<PhysicalModifiers> physical_modifiers();
  // XkbLockModifiers: the Lock modifier's lock cleared.
  Result<> clear_caps_lock();
  CapsLockIndicator find_caps_lock_indicator();
  // The XKB indicator named "Caps Lock".
  Result<bool> read_caps_lock_led();
  // The XKB maps of the Caps Lock indicator let only the lock state drive it. To light it on its
  // own the map is switched to explicit control while the lamp is on, and restored when it goes
  // off, so that it follows the lock state again.
  Result<> set_caps_lock_led(bool on);

 private:
  explicit X11QueryConnection(DisplayPtr display);
  // With mutex_ held; fills `map` (when given) with the indicator's map.
  CapsLockIndicator find_caps_lock_indicator_locked(_XkbIndicatorMapRec* map);

  std::mutex mutex_;
  DisplayPtr display_;
  unsigned long caps_lock_indicator_;  // the atom "Caps Lock"
  // The indicator's map from before the lamp was lit on its own.
  std::unique_ptr<_XkbIndicatorMapRec> saved_map_;
};

}  // namespace murmurpad::platform::x11

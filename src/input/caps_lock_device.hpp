// What the Caps Lock module needs of the platform: the physical Caps Lock key, the system's
// Caps Lock lock state and the Caps Lock lamp. The X11 input hub provides it.
#pragma once

#include <functional>
#include <memory>

#include "runtime/result.hpp"

namespace murmurpad::input {

class CapsLockDevice {
 public:
  virtual ~CapsLockDevice() = default;

  // Calls `on_key` with true for every physical press of Caps Lock (key repeats included) and
  // false for every release, on the device's own thread. A later call replaces the callback.
  virtual Result<> watch_key(std::function<void(bool pressed)> on_key) = 0;

  // Clears the system's Caps Lock lock state, so that typing does not switch to capitals.
  virtual Result<> clear_lock() = 0;

  // Whether the Caps Lock lamp is lit.
  virtual Result<bool> read_led() = 0;
  // Switches the Caps Lock lamp of the keyboard without touching the lock state. The error text
  // says what failed.
  virtual Result<> set_led(bool on) = 0;
};

// Installed once at start-up (false when one is already installed). Until then, and on a
// desktop without X11, every operation answers "Platform not supported".
bool install_caps_lock_device(std::shared_ptr<CapsLockDevice> device);
CapsLockDevice& caps_lock_device();

}  // namespace murmurpad::input

// The global key-listening facility: keyboard and mouse input of the whole desktop, observed and
// never altered, delivered to one callback. The key listener and the watchdog use it; the X11
// input hub in platform/linux/x11 provides it (install_x11_input_hooks).
#pragma once

#include <memory>
#include <optional>

#include "input/key_listener_raw_input.hpp"
#include "input/trigger_platform.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

class KeyListenerFacility {
 public:
  virtual ~KeyListenerFacility() = default;

  // Delivers every later event to `callback` on the facility's own thread; a later listen
  // replaces the earlier callback. With `keyboard_only` only key events are delivered. Fails
  // with the facility's reason ("Platform not supported" without an X server).
  virtual Result<> listen(RawInputCallback callback, bool keyboard_only) = 0;

  // Which modifier keys are physically held (Right Alt counts as Alt also where it is AltGr);
  // none when the state cannot be read.
  virtual std::optional<ModifierFlags> physical_modifiers() = 0;
};

// Installed once at start-up (false when one is already installed). Until then, and on a
// desktop without X11, every operation answers "Platform not supported".
bool install_key_listener_facility(std::shared_ptr<KeyListenerFacility> facility);
KeyListenerFacility& key_listener_facility();

}  // namespace murmurpad::input

// The XTest keyboard: the slave device that every client's XTest keys go through, named after its
// master ("Virtual core XTEST keyboard"). The master keyboard takes on the key map of whichever of
// its slaves sent the last key, so the keys typed through XTest are translated with this
// device's map.
#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace murmurpad::platform::x11 {

// The XTest keyboard's device id; none when the server has no such device.
std::optional<XID> xtest_keyboard_id(Display* display);

}  // namespace murmurpad::platform::x11

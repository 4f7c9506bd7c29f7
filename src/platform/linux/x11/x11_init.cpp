/*
 * Turns Xlib's thread support on once and keeps the answer.
 */
#include "platform/linux/x11/x11_init.hpp"

#include <X11/Xlib.h>

namespace murmurpad::platform::x11 {

bool init_x11_threads() {
  static const bool ok = XInitThreads() != 0;
  return ok;
}

}  // namespace murmurpad::platform::x11

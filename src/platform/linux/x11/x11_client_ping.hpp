// A barrier behind the keys sent to the active application: a _NET_WM_PING travels in the
// application's event queue after every event sent before it, so its answer means the
// application has handled (and translated) those keys.
#pragma once

#include <chrono>

#include "platform/linux/x11/x11_display.hpp"

namespace murmurpad::platform::x11 {

// Pings the EWMH active window and waits for its answer. False when there is no active window,
// it does not answer pings, or no answer came within `limit`.
bool ping_active_client(Display* display, std::chrono::milliseconds limit);

}  // namespace murmurpad::platform::x11

// Process-wide Xlib set-up. `init_x11_threads` must be the first thing main() does, before GTK or
// any thread opens a connection: every input thread has a Display of its own, and Xlib is only
// safe for that once its thread support is on.
#pragma once

namespace murmurpad::platform::x11 {

// Calls XInitThreads(); later calls do nothing. Answers false when Xlib refused.
bool init_x11_threads();

}  // namespace murmurpad::platform::x11

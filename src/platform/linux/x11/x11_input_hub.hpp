// The X11 input hub: the key-listening facility, the Caps Lock device, the keyboard and mouse
// taps, the global-shortcut plug-in and the keyboard simulator of the input module, built on
// two threads with a connection each (raw events in x11_raw_listener, grabs in x11_grab_thread)
// and a connection for short queries.
//
// Start-up calls init_x11_threads() first in main() and install_x11_input_hooks() before it
// creates the trigger manager.
#pragma once

#include "runtime/result.hpp"

namespace murmurpad::platform::x11 {

// Starts the hub and installs its parts in the input module; later calls answer the first
// call's result. Without an X server (Wayland without XWayland) it fails with "Platform not
// supported", logged once, and the input module's hooks keep answering that text.
Result<> install_x11_input_hooks();

// Waits until the grabs asked for so far are in place (the taps change them without waiting).
void sync_x11_input_hooks();

// Ends the hub's threads and closes its connections (at exit, and in tests before their X server
// goes away); the installed hooks answer "Platform not supported" from then on.
void stop_x11_input_hooks();

}  // namespace murmurpad::platform::x11

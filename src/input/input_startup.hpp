// Start-up's trigger step: the process-wide trigger manager with the application's host, its view
// of the desktop, and the input threads (keyboard tap, Caps Lock watch, listener watchdog), each
// started at most once per process. No trigger is configured here: sync_shortcuts does that.
#pragma once

#include <memory>

#include "input/trigger_host.hpp"

namespace murmurpad::input {

// The platform's input hooks must be installed first (install_x11_input_hooks on X11); without
// them the manager runs with hooks that answer "Platform not supported".
void start_trigger_system(std::shared_ptr<TriggerHost> host);

}  // namespace murmurpad::input

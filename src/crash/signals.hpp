// The fatal-signal side of crash capture: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write a
// crash log from an async-signal-safe handler, then the signal is raised again with its default
// action, so the process ends (and dumps core) as it would have without the handler.
#pragma once

namespace murmurpad::crash {

// Installs the handlers for the process and gives the calling thread an alternate signal stack
// (unless it has one), so that a stack overflow on it is still reported. Other threads handle
// the signals on their own stacks, or on the alternate stack their creator gave them. The log
// goes to the installed crash site (see set_installed_crash_site).
void install_fatal_signal_handlers();

}  // namespace murmurpad::crash

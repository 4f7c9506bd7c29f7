// Crash capture: once installed, a panic on any thread, std::terminate (an uncaught exception)
// and the fatal signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT each leave a crash log in
// the crash directory before the process goes down as it would have without us.
#pragma once

#include <filesystem>

#include "crash/crash_build_info.hpp"

namespace murmurpad::crash {

// Installs the crash hook for the rest of the process (installing again replaces the directory
// and build facts). The panic hook logs the crash at ERROR level as well; the runtime's own
// report on standard error and its abort follow as before. The terminate handler chains to the
// one it replaces; a fatal signal is re-raised with its default action.
void install_panic_hook(const std::filesystem::path& dir, const BuildInfo& build);

}  // namespace murmurpad::crash

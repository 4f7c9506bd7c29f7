// Crash capture at start-up, right after logging is set up: find the crash directory, remove old
// crash files, install the crash hook unless the user switched crash artifacts off, and raise
// the QA test panic when asked for.
#pragma once

#include "crash/crash_build_info.hpp"

namespace murmurpad::crash {

// Changing the crash_artifacts setting takes effect at the next start: the hook, once
// installed, stays. Old crash files are removed whatever the setting says.
void start_crash_capture(const BuildInfo& build);

}  // namespace murmurpad::crash

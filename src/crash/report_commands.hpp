// The crash report commands: listing the crash directory, opening it, exporting its files.
#pragma once

namespace murmurpad::crash {

void register_crash_commands();

}  // namespace murmurpad::crash

// The system group of front-end commands: permissions, diagnostics, tests, windows, crash
// reports, logs and updates.
#pragma once

#include "shell/crash_build_info.hpp"

namespace murmurpad::system {

// Registers every body of the group; `build` is what this build reports about itself.
void register_system_group_commands(const shell::BuildInfo& build);

}  // namespace murmurpad::system

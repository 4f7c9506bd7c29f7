// The system group of front-end commands: permissions, diagnostics, tests, windows, crash
// reports, logs and updates.
#pragma once

#include <string>

#include "shell/crash_build_info.hpp"

namespace murmurpad::system {

// Registers every body of the group; `build` is what this build reports about itself and
// `updater_public_key` the key update manifests are checked against (empty: no updates).
void register_system_group_commands(const shell::BuildInfo& build,
                                    const std::string& updater_public_key);

}  // namespace murmurpad::system

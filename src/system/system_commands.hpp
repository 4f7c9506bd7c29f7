// The system group of front-end commands: permissions, diagnostics, tests, windows, crash
// reports, logs and updates.
#pragma once

#include <string>

#include "core/app_state.hpp"
#include "crash/crash_build_info.hpp"

namespace murmurpad::system {

// Registers every body of the group; `build` is what this build reports about itself and
// `updater_public_key` the key update manifests are checked against (empty: no updates).
void register_system_group_commands(const crash::BuildInfo& build,
                                    const std::string& updater_public_key);

// The application state the commands that read stored keys work with; set once at start-up,
// before a request can reach them.
void set_system_app_state(const core::AppState& state);

}  // namespace murmurpad::system

// Bodies of the system commands that answer from what the build and the platform already know.
#pragma once

#include "commands/command_bodies.hpp"

namespace murmurpad::commands {

// false: release builds and the tools are alike here.
CommandAnswer is_debug_build(const CommandCall& call);
// The platform's name, "linux".
CommandAnswer get_platform(const CommandCall& call);
// The pages scale their text themselves; the back end always reports 1.0.
CommandAnswer get_text_scale_factor(const CommandCall& call);
// Tray settings exist only on Windows.
CommandAnswer open_windows_tray_settings(const CommandCall& call);

// Registers the bodies above.
void register_system_commands();

}  // namespace murmurpad::commands

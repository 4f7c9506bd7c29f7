// The entry points of the other subsystems, every one of them filled but the output's permissions
// tab, which shows a window: the application adds the toolkit's, the headless driver its own.
#pragma once

#include "shell/setup_entry_points.hpp"

namespace murmurpad::app {

shell::SubsystemEntryPoints app_entry_points();

}  // namespace murmurpad::app

// The entry points of the other subsystems, every one of them filled but the output's permissions
// tab, which shows a window: the application adds the toolkit's, the headless driver its own.
#pragma once

#include "app/startup/setup_entry_points.hpp"

namespace murmurpad::app {

SubsystemEntryPoints app_entry_points();

}  // namespace murmurpad::app

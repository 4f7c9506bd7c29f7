// The entry points of the other subsystems, every one of them filled.
#pragma once

#include "shell/setup_entry_points.hpp"

namespace murmurpad::app {

shell::SubsystemEntryPoints app_entry_points();

}  // namespace murmurpad::app

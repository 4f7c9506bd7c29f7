/*
 * Passes 0 as setenv's overwrite flag, so even an empty existing value stays.
 */
#include "host/memory_pressure_monitor.hpp"

#include <cstdlib>

namespace murmurpad::host {

void leave_out_memory_pressure_monitor() {
  ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
}

}  // namespace murmurpad::host

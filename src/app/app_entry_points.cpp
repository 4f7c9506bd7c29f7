#include "app/app_entry_points.hpp"

namespace murmurpad::app {

shell::SubsystemEntryPoints app_entry_points() {
  return shell::unavailable_entry_points();
}

}  // namespace murmurpad::app

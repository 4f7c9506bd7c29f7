/*
 * Fills both toolkit slots with pointers to factory functions, so no service is created until one
 * of them is called.
 */
#include "platform/linux/desktop/toolkit_factories.hpp"

#include "platform/linux/desktop/desktop_system_actions.hpp"
#include "platform/linux/desktop/gdk_screens.hpp"

namespace murmurpad::platform::desktop {

ToolkitFactories toolkit_factories() {
  return ToolkitFactories{.system_actions = &create_desktop_system_actions,
                          .screens = &create_gdk_screens};
}

}  // namespace murmurpad::platform::desktop

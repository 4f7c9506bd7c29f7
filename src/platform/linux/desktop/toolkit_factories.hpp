// The application's platform services over its toolkit: notifications through libnotify with the
// media keys (desktop_system_actions.hpp), and the screens from GDK (gdk_screens.hpp).
#pragma once

#include "platform/linux/linux_platform.hpp"

namespace murmurpad::platform::desktop {

ToolkitFactories toolkit_factories();

}  // namespace murmurpad::platform::desktop

// The tray's desktop in the application: the bubble's GTK window, the AppIndicator status item
// and the GTK quit dialog.
#pragma once

#include "tray/tray_desktop.hpp"

namespace murmurpad::tray {

TrayDesktop toolkit_tray_desktop();

}  // namespace murmurpad::tray

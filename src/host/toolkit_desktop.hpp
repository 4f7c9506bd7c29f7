// The application's desktop over GTK and WebKitGTK: the window registry, the activation policy,
// the bridge to the pages, the GtkApplication's quit and libnotify.
#pragma once

#include "host/desktop.hpp"

namespace murmurpad::host {

Desktop toolkit_desktop();

}  // namespace murmurpad::host

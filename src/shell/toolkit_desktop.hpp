// The application's desktop over GTK and WebKitGTK: the window registry, the activation policy,
// the bridge to the pages, the GtkApplication's quit and libnotify.
#pragma once

#include "shell/desktop.hpp"

namespace murmurpad::shell {

Desktop toolkit_desktop();

}  // namespace murmurpad::shell

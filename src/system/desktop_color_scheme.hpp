// The desktop's light or dark preference: the settings portal's "color-scheme" of
// "org.freedesktop.appearance" (1 prefers dark, 2 prefers light, 0 says nothing), else GTK's
// settings as the desktop left them (the prefer-dark setting, or a theme named "…-dark").
#pragma once

#include <functional>

namespace murmurpad::system {

// Main thread. Reads the portal's preference and hears its changes from then on; `on_change`
// runs on the main thread after each change of the preference. The first call only counts.
void watch_desktop_color_scheme(std::function<void()> on_change);

// Main thread. Whether the desktop prefers the dark variant now.
bool desktop_prefers_dark();

}  // namespace murmurpad::system

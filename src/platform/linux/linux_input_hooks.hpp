// The input hooks of the session, chosen once at start: in an X11 session the X11 hub
// (x11/x11_input_hub.hpp) listens and types; in a Wayland session text and keys go through the
// compositor's virtual keyboard (wlroots) or the desktop portal's remote control (GNOME, KDE),
// shortcuts through the portal's GlobalShortcuts where it offers them, and the X11 hub, where
// XWayland runs, serves its windows only.
#pragma once

namespace murmurpad::platform {

void install_linux_input_hooks();

}  // namespace murmurpad::platform

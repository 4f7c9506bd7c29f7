// Which display server the desktop session runs on, decided once from the session's variables
// (XDG_SESSION_TYPE, WAYLAND_DISPLAY). In a Wayland session the compositor keeps other
// applications' input away from X clients, XWayland's included: typing takes the Wayland forms
// (wayland/), and the X11 forms reach only XWayland's own windows.
#pragma once

namespace murmurpad::platform {

bool wayland_session();

}  // namespace murmurpad::platform

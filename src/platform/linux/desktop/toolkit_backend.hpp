// The display server the application's windows use. In a Wayland session with XWayland the
// windows stay X clients: the bubble's shape, position and keep-above work as on X11 there.
// Without XWayland the toolkit's Wayland backend stands.
#pragma once

namespace murmurpad::platform::desktop {

// Before the toolkit opens its display.
void choose_toolkit_backend();

}  // namespace murmurpad::platform::desktop

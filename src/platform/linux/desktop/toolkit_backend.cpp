/*
 * Restricts GDK to its X11 backend when a Wayland session also has a non-empty DISPLAY; otherwise
 * GDK's own choice stands.
 */
#include "platform/linux/desktop/toolkit_backend.hpp"

#include <gdk/gdk.h>

#include <cstdlib>

#include "platform/linux/session_type.hpp"

namespace murmurpad::platform::desktop {

void choose_toolkit_backend() {
  const char* display = std::getenv("DISPLAY");
  if (wayland_session() && display != nullptr && *display != '\0') gdk_set_allowed_backends("x11");
}

}  // namespace murmurpad::platform::desktop

/*
 * Answers once per process whether the session is Wayland.
 */
#include "platform/linux/session_type.hpp"

#include <cstdlib>
#include <string_view>

namespace murmurpad::platform {

bool wayland_session() {
  static const bool wayland = [] {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && std::string_view(type) == "wayland") return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    // Any other session type still counts as Wayland when WAYLAND_DISPLAY is non-empty.
    return display != nullptr && *display != '\0';
  }();
  return wayland;
}

}  // namespace murmurpad::platform

// The window with the focus as a wlroots compositor tells it (zwlr_foreign_toplevel_manager_v1):
// native Wayland windows included, which the X server of XWayland knows nothing of.
#pragma once

#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

struct FocusedToplevel {
  std::string app_id;  // the application's id ("foot", "org.gnome.TextEditor"), often empty
  std::string title;
};

// The active toplevel; none when no window is active. Fails where the compositor offers no
// toplevel list (or no Wayland display).
Result<std::optional<FocusedToplevel>> focused_toplevel();

}  // namespace murmurpad::platform::wayland

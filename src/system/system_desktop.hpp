// What the system commands do to the windows themselves: the application installs the toolkit's
// (bubble_debug_window.hpp, window_theme.hpp) at start-up. A process without windows installs
// none; its commands find no window before they would need it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"
#include "system/window_commands.hpp"

namespace murmurpad::system {

struct SystemDesktop {
  // Main thread: forces the bubble window on screen and reports its state from before
  // (bubble_debug.hpp); "Bubble window not found" without it.
  std::function<Result<std::string>(const log::SpanRef& span)> show_bubble_for_debug;
  // Main thread: the windows' light or dark variant; none follows the desktop's preference.
  std::function<Result<>(std::optional<WindowTheme> theme)> apply_window_theme;
};

// False (and nothing changes) when one is installed already.
bool install_system_desktop(SystemDesktop desktop);

// The installed one, or null.
const SystemDesktop* installed_system_desktop();

}  // namespace murmurpad::system

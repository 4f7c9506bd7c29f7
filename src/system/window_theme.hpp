// The windows' light or dark variant as GTK's "prefer dark theme" setting.
#pragma once

#include <optional>

#include "runtime/result.hpp"
#include "system/window_commands.hpp"

namespace murmurpad::system {

// Main thread. None restores the desktop's own preference, as it was before the first change.
Result<> apply_window_theme(std::optional<WindowTheme> theme);

}  // namespace murmurpad::system

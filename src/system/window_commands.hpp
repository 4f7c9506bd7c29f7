// The window commands: showing, hiding and theming the main window, opening it on a settings
// section, bringing it forward for the page's update check, and the bubble's debug report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::system {

enum class WindowTheme { Dark, Light };

// Full lower-casing, then exactly "dark" or "light"; anything else follows the desktop.
std::optional<WindowTheme> parse_window_theme(std::string_view text);

// "Some(Dark)", "Some(Light)", "None".
std::string window_theme_text(std::optional<WindowTheme> theme);

void register_window_commands();

}  // namespace murmurpad::system

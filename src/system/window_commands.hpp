// The window commands: showing, hiding and theming the main window, opening it on a settings
// section, bringing it forward for the page's update check, and the bubble's debug report.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::system {

enum class WindowTheme { Dark, Light };

// Full lower-casing, then exactly "dark" or "light"; anything else follows the desktop.
std::optional<WindowTheme> parse_window_theme(std::string_view text);

// "Some(Dark)", "Some(Light)", "None".
std::string window_theme_text(std::optional<WindowTheme> theme);

// Shows and focuses the main window, then emits "trigger-update-check": the page runs its own
// update dialog once the window is in front. Without a main window it does nothing. The tray's
// "Check for Updates" goes through here too.
boost::asio::awaitable<Result<>> trigger_frontend_update_check();

void register_window_commands();

}  // namespace murmurpad::system

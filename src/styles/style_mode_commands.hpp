// The commands that turn a style mode, or the window in front, into a style.
#pragma once

#include <optional>

#include "runtime/result.hpp"
#include "styles/front_style.hpp"
#include "styles/style.hpp"

namespace murmurpad::styles {

// The style of the window `probe` reports: the matcher's choice, or the first style of the
// "other" type when it has none. No style when the window cannot be read (logged) or the list
// holds no such style; a style file that cannot be read is the error, window or not.
Result<std::optional<Style>> match_current_window_style(const FrontWindowProbe& probe);

}  // namespace murmurpad::styles

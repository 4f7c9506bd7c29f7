// The log targets that several sources of this module write under.
#pragma once

#include <string_view>

namespace murmurpad::tray {

inline constexpr std::string_view kBubbleCommandsTarget =
    "murmurpad_speech::modules::commands::bubble_commands";

}  // namespace murmurpad::tray

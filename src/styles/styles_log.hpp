// Log targets of the styles module.
#pragma once

#include <string_view>

namespace murmurpad::styles {

inline constexpr std::string_view kStorageLogTarget = "murmurpad_speech_styles::storage";
inline constexpr std::string_view kMatcherLogTarget = "murmurpad_speech_styles::matcher";
// The installed-app matching reports under the style commands' target.
inline constexpr std::string_view kCommandsLogTarget =
    "murmurpad_speech::modules::commands::styles_commands";

}  // namespace murmurpad::styles

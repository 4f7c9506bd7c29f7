// The log targets of text output.
#pragma once

#include <string_view>

namespace murmurpad::output {

inline constexpr std::string_view kUtilsLogTarget = "murmurpad_speech::modules::utils";
inline constexpr std::string_view kFocusLogTarget =
    "murmurpad_speech::modules::input_focus_monitor";

}  // namespace murmurpad::output

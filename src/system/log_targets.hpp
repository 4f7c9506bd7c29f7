// The log targets that several sources of this module write under.
#pragma once

#include <string_view>

namespace murmurpad::system {

inline constexpr std::string_view kDiagnosticCommandsTarget =
    "murmurpad_speech::modules::commands::diagnostic_commands";
inline constexpr std::string_view kTestCommandsTarget =
    "murmurpad_speech::modules::commands::test_commands";
inline constexpr std::string_view kTestBubbleTarget =
    "murmurpad_speech::modules::commands::test_bubble";

}  // namespace murmurpad::system

// The log target of the shortcut commands and the shortcut press handling.
#pragma once

#include <string_view>

namespace murmurpad::input {

inline constexpr std::string_view kShortcutsShellTarget =
    "murmurpad_speech_shell::modules::shortcuts";

}  // namespace murmurpad::input

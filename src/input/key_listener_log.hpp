// Log targets of the key listener and its watchdog.
#pragma once

#include <string_view>

namespace murmurpad::input {

inline constexpr std::string_view kKeyListenerTarget =
    "murmurpad_speech_input::special_triggers::key_listener";

}  // namespace murmurpad::input

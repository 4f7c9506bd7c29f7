// The log targets that several sources of this module write under.
#pragma once

#include <string_view>

namespace murmurpad::audio {

inline constexpr std::string_view kEventCoordinatorTarget =
    "murmurpad_speech::modules::event_coordinator";

}  // namespace murmurpad::audio

// The log targets that several sources of this module write under.
#pragma once

#include <string_view>

namespace murmurpad::audio {

// Device capture, the recorded audio and the cue sounds.
inline constexpr std::string_view kAudioTarget = "murmurpad_audio::audio";

inline constexpr std::string_view kEventCoordinatorTarget =
    "murmurpad_speech::modules::event_coordinator";

}  // namespace murmurpad::audio

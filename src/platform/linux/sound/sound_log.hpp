// Log targets of the Linux sound services.
#pragma once

#include <string_view>

namespace murmurpad::platform::sound {

// The cue sounds and the PlatformAudio service.
inline constexpr std::string_view kAudioLogTarget = "murmurpad_platform::linux::audio";
// The volume and mute primitives.
inline constexpr std::string_view kMixerLogTarget = "murmurpad_platform::linux::pulse_volume";
// The recording mute of the AudioControl service.
inline constexpr std::string_view kRecordingAudioLogTarget =
    "murmurpad_platform::linux::recording_audio";

}  // namespace murmurpad::platform::sound

// Developer commands that check the sound path and the machine: the test sound, the cue sounds
// with a report, and the environment check.
#pragma once

#include <string_view>

namespace murmurpad::system {

// The desktop's bell, played by paplay.
inline constexpr std::string_view kTestSoundFile = "/usr/share/sounds/freedesktop/stereo/bell.oga";

// Plays the test sound in the background on the blocking pool; failures are only logged.
void play_beep();

void register_sound_test_commands();

}  // namespace murmurpad::system

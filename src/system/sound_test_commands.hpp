// Developer commands that check the sound path and the machine: the test sound, the cue sounds
// with a report, and the environment check.
#pragma once

#include <string_view>

#include "commands/trace_span.hpp"

namespace murmurpad::system {

// The desktop's bell, played by paplay.
inline constexpr std::string_view kTestSoundFile = "/usr/share/sounds/freedesktop/stereo/bell.oga";

// Plays the test sound in the background on the blocking pool; failures are only logged, inside
// the "stage" span "play_beep" under the calling command's trace.
void play_beep(const commands::TraceSpan& trace);

void register_sound_test_commands();

}  // namespace murmurpad::system

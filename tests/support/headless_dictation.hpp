// A dictation through a running headless driver: the recording starts, a tone is played into the
// test microphone of a private sound server once the capture delivers, and the stop asks for the
// transcription once the recording has heard the whole tone.
#pragma once

#include <filesystem>
#include <string>

#include "support/headless_session.hpp"
#include "support/pulse_session.hpp"

namespace murmurpad::testing {

// Whether the "audio-level" events of a driver's output went loud and then quiet again: the
// recording holds the whole tone.
bool heard_whole_tone(const std::string& output);

// Records `tone` played into `feed_sink` and asks for its transcription; fails the test (fatally)
// when a step is not answered.
void dictate_tone(HeadlessDriver& driver, const PulseSession& pulse, const std::string& feed_sink,
                  const std::filesystem::path& tone);

}  // namespace murmurpad::testing

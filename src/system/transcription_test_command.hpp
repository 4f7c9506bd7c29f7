// The developer's transcription self-test: three seconds from the default microphone, written
// as WAV files and handed to the current provider as a dictation would be.
#pragma once

#include <span>
#include <string>

#include "core/app_state.hpp"

namespace murmurpad::system {

// The test recording as a 16 kHz mono WAV; samples beyond ±1 are limited, so the most negative
// value is -32767 as for the most positive.
std::string test_wav(std::span<const float> samples);

// The application state the test hands to the provider; set once at start-up.
void set_transcription_test_state(core::AppState state);

void register_transcription_test_command();

}  // namespace murmurpad::system

// Small text tools of the transcription entry points that work outside the result pipeline.
#pragma once

#include <string>
#include <string_view>

#include "unicode/regex.hpp"

namespace murmurpad::pipeline {

// Trims the transcript, reduces each run of ". ! ?" to its last mark and removes white space in
// front of . ! ? , ; : (marks separated by spaces are therefore not merged).
std::string clean_transcription_text(std::string_view text);

// Finds the member "input_audio" holding a WAV data URL in a JSON request body; group 1 is the
// Base64 payload, which is shortened before such a body is logged.
const unicode::Regex& audio_data_url_pattern();

}  // namespace murmurpad::pipeline

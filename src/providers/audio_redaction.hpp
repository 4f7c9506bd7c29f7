// Shortening the audio payload of a chat request before the request is logged.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::providers {

// The text with its first "input_audio" WAV data URL rewritten as
// "\"input_audio\": \"data:audio/wav;base64," + P + "\"", where P is the payload when it has at
// most 100 characters, else its first 20 characters, "..." and its last 20. A text that names a
// data URL the pattern does not match is cut right after the data-URL prefix, so no payload
// ever reaches a log.
std::string redact_audio_data_url(std::string_view text);

}  // namespace murmurpad::providers

// The ElevenLabs speech-to-text request that the batch and the timed services share: one
// multipart POST to /v1/speech-to-text with the key in "xi-api-key", and the key test that sends
// the silent test recording the same way.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::providers {

// The model sent for a configured one: trimmed; nothing left gives "scribe_v1";
// "scribe_v2_realtime" in any ASCII letter case gives "scribe_v2".
std::string elevenlabs_model_id(std::string_view model);

// Parts "file" (the file under its own name, "audio.wav" when it has none), "model_id",
// "tag_audio_events" "false" and, when given, "language_code". The reply's `text` exactly as
// sent; a blank one fails with "No speech detected in the audio".
boost::asio::awaitable<Result<std::string>> elevenlabs_speech_to_text(
    std::string audio_path, std::string api_key, std::string model_id,
    std::optional<std::string> language_code);

// Sends the test recording as "test.wav" with "model_id" "scribe_v1": any 2xx gives
// "ElevenLabs API credentials are valid", else
// "Invalid ElevenLabs API credentials (Status: <status>): <body>". The file lives in the
// private temporary directory under a fresh name and is removed on every path.
boost::asio::awaitable<Result<std::string>> elevenlabs_key_test(std::string api_key);

}  // namespace murmurpad::providers

// Groq's OpenAI-compatible transcription endpoint: one multipart request per attempt, up to
// three attempts with waits between them, every request raced against the user's cancel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "providers/transcription_types.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// "zh-Hans" and other "zh-" codes become "zh", "auto" becomes the empty text (no "language"
// part), anything else stays.
std::string groq_request_language(std::string_view language);

// True when the text holds one of the subtitle-credit phrases that speech models produce from
// silence (exact, case-sensitive substrings).
bool contains_groq_credit_phrase(std::string_view text);

// Waits 2 s and 4 s after a failed first and second attempt; 10 s and 20 s when that attempt was
// answered with 503. The final failure: "Groq transcription failed after 3 attempts: " and the
// last attempt's error; a cancel: "Operation cancelled by user".
boost::asio::awaitable<Result<std::string>> groq_transcribe(
    std::string audio_path, std::string api_key, std::string model, std::string language,
    std::string vocabulary, std::optional<float> temperature, runtime::Clock& clock,
    core::CancelScope cancel_scope = {});

// groq_transcribe, and once more at temperature 0.3 when hallucination retry is on, the
// temperature is absent or at most 0.15, and the text is a credit phrase. A failed second run
// keeps the first text.
boost::asio::awaitable<Result<std::string>> groq_transcribe_with_temperature_fallback(
    std::string audio_path, std::string api_key, TranscriptionOptions options,
    runtime::Clock& clock);

}  // namespace murmurpad::providers

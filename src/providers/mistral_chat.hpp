// Mistral's chat-completions route for a recording: the audio travels as a data URL inside a
// chat request next to a written instruction.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/pipeline_cancel.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// "Please transcribe this audio accurately with proper punctuation.", the language unless it is
// "auto", and the vocabulary's non-blank lines as technical terms.
std::string build_mistral_chat_prompt(std::string_view language, std::string_view vocabulary);

// One request to POST /v1/chat/completions, watched by the scope's cancel state; no retry.
// The answer is trimmed.
boost::asio::awaitable<Result<std::string>> mistral_chat_transcribe(
    std::string audio_path, std::string api_key, std::string model, std::string language,
    std::string vocabulary, std::optional<float> temperature, core::CancelScope cancel_scope = {});

}  // namespace murmurpad::providers

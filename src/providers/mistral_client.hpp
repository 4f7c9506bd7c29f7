// Mistral's speech API for one recording: the transcription endpoint (multipart, up to three
// attempts) or, for "voxtral-small-latest", the chat-completions route.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/pipeline_cancel.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// Refuses a language outside Mistral's list before the file is touched. Waits 2 s and 4 s
// after failed attempts (10 s and 20 s after a 503); the final failure is
// "所有重试都失败了。最后的错误: " and the last attempt's error.
boost::asio::awaitable<Result<std::string>> mistral_transcribe(
    std::string audio_path, std::string api_key, std::string model, std::string language,
    std::string vocabulary, std::optional<float> temperature, runtime::Clock& clock,
    core::CancelScope cancel_scope = {});

}  // namespace murmurpad::providers

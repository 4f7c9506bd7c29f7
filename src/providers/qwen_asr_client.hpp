// The second step of a Qwen transcription: ask DashScope's multimodal generation endpoint to
// transcribe an uploaded ("oss://") recording, and read the transcript out of its reply.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::providers {

// The system instruction, followed by at most 50 vocabulary terms (at most 600 characters
// joined) when there are any.
std::string qwen_asr_prompt(std::string_view vocabulary);
// The request body, compact JSON.
std::string qwen_asr_request_body(std::string_view model, std::string_view prompt,
                                  std::string_view audio_url, std::string_view language);

// True when the transcript merely repeats the prompt (similarity of 0.9 or more).
bool is_prompt_leak(std::string_view transcript, std::string_view prompt);

// One POST, no retry. The transcript as the model wrote it, or an error text; a transcript that
// repeats the prompt is "Normal silence audio - no valid speech detected".
boost::asio::awaitable<Result<std::string>> request_qwen_asr_transcription(
    std::string base_url, std::string api_key, std::string model, std::string audio_url,
    std::string language, std::string vocabulary);

}  // namespace murmurpad::providers

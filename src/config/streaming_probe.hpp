// Whether an OpenAI-compatible chat-completions endpoint streams its answer as server-sent
// events: one small streaming request, judged by its content type and its first bytes. Every
// problem only makes the answer false, with a log line that says why.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "polish/schema_protocol.hpp"

namespace murmurpad::config {

// The whole exchange, connection to the last byte read, ends within this.
inline constexpr std::chrono::milliseconds kStreamingProbeLimit = std::chrono::seconds(12);

boost::asio::awaitable<bool> test_sse_streaming_support(
    std::optional<std::string> reasoning_effort, std::string endpoint, std::string api_key,
    std::string model, polish::TokenParam token_param,
    std::chrono::milliseconds limit = kStreamingProbeLimit);

}  // namespace murmurpad::config

// The protocol probe of an OpenAI-compatible chat-completions endpoint: a short fixed list of
// request variants sent one after another until one gets an answer that proves the model works.
// It adapts the token-limit parameter and the temperature to the server's 400 answers, measures
// the completion speed, and stores nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "polish/schema_protocol.hpp"
#include "runtime/result.hpp"

namespace murmurpad::config {

struct EndpointProbeOutcome {
  polish::SchemaProtocol protocol;
  std::optional<double> tokens_per_second;
};

// Each request of the probe, with its adapted re-sends, must end within this; a stalled endpoint
// would otherwise hold the endpoint test and every key save's sync.
inline constexpr std::chrono::milliseconds kProbeRequestLimit = std::chrono::seconds(60);

// The accepted variant, or the last failure ("Network error: ...", "HTTP <status>: <body>",
// "All protocol attempts failed"). The key is sent only in the authorisation header, and only
// over https or to this machine; a request past `request_limit` is a network error.
boost::asio::awaitable<Result<EndpointProbeOutcome>> test_ai_polishing_endpoint(
    std::optional<std::string> reasoning_effort, std::string endpoint, std::string api_key,
    std::string model, std::chrono::milliseconds request_limit = kProbeRequestLimit);

}  // namespace murmurpad::config

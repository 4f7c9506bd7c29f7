// The key tests that only ask a provider's model list whether a key is accepted.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::providers {

// GET <url> with "Authorization: Bearer <key>"; the reply's status, or "Network error: " and
// the HTTP client's error text. The body is not read. `timeout` bounds the whole exchange.
boost::asio::awaitable<Result<int>> bearer_key_status(
    std::string url, std::string api_key,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace murmurpad::providers

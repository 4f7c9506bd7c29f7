// Waiting on a streamed HTTP exchange while something else may end the wait: the user's cancel,
// a deadline, a body that stopped moving. The wait races a check run every 100 ms of real time;
// when the check answers a stop, the transfer is dropped (its connection is closed) and the stop
// is the result. Deadlines are read from the caller's clock inside the check, so a test moves
// them with a fake clock while the check keeps polling.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "net/http_request.hpp"
#include "net/http_response.hpp"

namespace murmurpad::net {

inline constexpr std::chrono::milliseconds kWatchInterval{100};

// Why a watched wait was ended early.
struct WaitStop {
  bool cancelled = false;
  // What the caller reports for it (a time-out text); empty for a cancel.
  std::string text{};
};

// Polled every kWatchInterval; a value ends the wait.
using StopCheck = std::function<std::optional<WaitStop>()>;

// The whole response, the client's error, or the stop.
boost::asio::awaitable<std::expected<HttpResult<HttpResponse>, WaitStop>> send_watched(
    const HttpClient& client, HttpRequest request, StopCheck check);

// The response head of the request (its body still to read), the client's error, or the stop.
boost::asio::awaitable<std::expected<HttpResult<HttpStream>, WaitStop>> open_watched(
    const HttpClient& client, HttpRequest request, StopCheck check);

// The next piece of the body (nullopt at its end), the client's error, or the stop.
boost::asio::awaitable<std::expected<HttpResult<std::optional<std::string>>, WaitStop>>
next_chunk_watched(HttpStream& stream, StopCheck check);

}  // namespace murmurpad::net

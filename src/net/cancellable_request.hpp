// Sending a request while watching for the user's cancel: the request races a check that runs
// every 100 ms of real time, and a cancel drops the request in flight (its connection is
// closed). The check is a poll, not a wait of the services, so it never runs on their clock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "core/pipeline_cancel.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "net/http_request.hpp"
#include "net/http_response.hpp"
#include "net/watched_wait.hpp"
#include "runtime/result.hpp"

namespace murmurpad::net {

inline constexpr std::chrono::milliseconds kCancelCheckInterval{100};

// "[PIPELINE CANCEL] HTTP request cancelled by user", the line of every request the user's
// cancel dropped.
void log_request_cancelled();

// A watch check that stops the wait as a cancel once `cancel_requested` answers true.
StopCheck stop_on_cancel(std::function<bool()> cancel_requested);

struct RequestFailure {
  // True when the user cancelled; `message` is then empty.
  bool cancelled = false;
  // The HTTP client's error text of a transport failure.
  std::string message{};
  // The HTTP client's error itself, for callers that tell its kinds apart.
  HttpError error{};
};

using CancellableRequestResult = std::expected<HttpResponse, RequestFailure>;

// Sends through the shared HTTP client. A response is answered whatever its status; a request
// answered before the first check never looks at `cancel_requested`. A cancel logs
// "[PIPELINE CANCEL] HTTP request cancelled by user".
boost::asio::awaitable<CancellableRequestResult> await_request_or_cancel(
    HttpRequest request, std::function<bool()> cancel_requested);
// The same through a client of the caller's (one with its own time limits). The client must
// outlive the request.
boost::asio::awaitable<CancellableRequestResult> await_request_or_cancel(
    const HttpClient& client, HttpRequest request, std::function<bool()> cancel_requested);

// The same under the cancel state of the scope (a dictation's session, or the sessionless
// scope), with the failures as texts: "Operation cancelled by user", and for the rest those of
// `answer_or_failure_text` with "Network error: " for a request that got no answer.
boost::asio::awaitable<Result<HttpResponse>> send_cancellable_request(HttpRequest request,
                                                                      core::CancelScope scope,
                                                                      std::string unread_error_body,
                                                                      std::string_view unread);

inline constexpr std::string_view kCancelledByUser = "Operation cancelled by user";

}  // namespace murmurpad::net

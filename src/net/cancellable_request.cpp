/*
 * Sends an HTTP request while watching a cancel callback, and reports a response, a cancellation
 * or a transport failure as distinct results. The callback is wrapped as a stop check for the
 * watched send, whose nested result is then flattened into one. The last function ties this to a
 * pipeline scope and turns failures into text.
 */
#include "net/cancellable_request.hpp"

#include "log/log.hpp"
#include "net/shared_http_client.hpp"
#include "net/watched_wait.hpp"

namespace murmurpad::net {

namespace asio = boost::asio;

StopCheck stop_on_cancel(std::function<bool()> cancel_requested) {
  return [cancel_requested = std::move(cancel_requested)]() -> std::optional<WaitStop> {
    // An empty callback is allowed and means that the request cannot be cancelled this way.
    if (cancel_requested && cancel_requested()) return WaitStop{true, {}};
    return std::nullopt;
  };
}

void log_request_cancelled() {
  log::info("murmurpad_speech::modules::pipeline_cancellation",
            "[PIPELINE CANCEL] HTTP request cancelled by user");
}

asio::awaitable<CancellableRequestResult> await_request_or_cancel(
    HttpRequest request, std::function<bool()> cancel_requested) {
  return await_request_or_cancel(shared_http_client(), std::move(request),
                                 std::move(cancel_requested));
}

// The client is held by reference across the suspension, so it must outlive the coroutine.
asio::awaitable<CancellableRequestResult> await_request_or_cancel(
    const HttpClient& client, HttpRequest request, std::function<bool()> cancel_requested) {
  StopCheck check = stop_on_cancel(std::move(cancel_requested));
  // The outer result lacks a value when the wait was stopped, which this check asks for only on
  // cancellation; the inner one carries the response or the transport error.
  auto watched = co_await send_watched(client, std::move(request), std::move(check));
  if (!watched) {
    log_request_cancelled();
    co_return std::unexpected(RequestFailure{true, {}});
  }
  auto& sent = *watched;
  if (!sent) {
    std::string message = sent.error().message;
    co_return std::unexpected(RequestFailure{false, std::move(message), std::move(sent.error())});
  }
  co_return std::move(*sent);
}

// The view in `unread` is read after the wait, so the caller must keep its text alive until the
// coroutine finishes.
asio::awaitable<Result<HttpResponse>> send_cancellable_request(HttpRequest request,
                                                               core::CancelScope scope,
                                                               std::string unread_error_body,
                                                               std::string_view unread) {
  auto cancel_requested = [scope] { return core::pipeline_cancelled(scope); };
  auto outcome = co_await await_request_or_cancel(std::move(request), std::move(cancel_requested));
  if (outcome) co_return std::move(*outcome);
  // Cancellation is answered first, because that failure carries no transport error to turn into
  // text.
  if (outcome.error().cancelled) co_return fail(std::string(kCancelledByUser));
  co_return answer_or_failure_text(std::unexpected(std::move(outcome.error().error)),
                                   std::move(unread_error_body), "Network error: ", unread);
}

}  // namespace murmurpad::net

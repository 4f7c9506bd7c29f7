/*
 * Races an HTTP request against a loop that keeps asking a callback whether the user has
 * cancelled, and reports whichever ends first. One overload uses the shared client and forwards to
 * the one that runs the race. The scope-based function builds the callback from a cancel scope and
 * flattens the outcome into a plain result with error text.
 */
#include "providers/cancellable_request.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "log/log.hpp"
#include "net/shared_http_client.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::providers {

namespace {

namespace asio = boost::asio;

// Finishes only on a cancel. With an empty callback it loops until the request wins the race and
// stops it; the first check comes one interval after the start.
asio::awaitable<void> until_cancelled(std::function<bool()> cancel_requested) {
  for (;;) {
    co_await runtime::sleep_for(kCancelCheckInterval);
    if (cancel_requested && cancel_requested()) co_return;
  }
}

}  // namespace

asio::awaitable<CancellableRequestResult> await_request_or_cancel(
    net::HttpRequest request, std::function<bool()> cancel_requested) {
  return await_request_or_cancel(net::shared_http_client(), std::move(request),
                                 std::move(cancel_requested));
}

asio::awaitable<CancellableRequestResult> await_request_or_cancel(
    const net::HttpClient& client, net::HttpRequest request, std::function<bool()> cancel_requested) {
  using namespace asio::experimental::awaitable_operators;
  auto send = client.send(std::move(request));
  auto watch = until_cancelled(std::move(cancel_requested));
  // The operator runs both awaitables and cancels the loser. The variant's index follows the
  // operand order, so 0 is the request and 1 the cancel watch; swapping the operands would swap
  // their meaning below.
  auto winner = co_await (std::move(send) || std::move(watch));
  if (winner.index() == 1) {
    log::info("murmurpad_speech::modules::pipeline_cancellation",
              "[PIPELINE CANCEL] HTTP request cancelled by user");
    co_return std::unexpected(RequestFailure{true, {}});
  }
  auto& sent = std::get<0>(winner);
  if (!sent) {
    // Copied out before the whole error is moved into the same failure object.
    std::string message = sent.error().message;
    co_return std::unexpected(RequestFailure{false, std::move(message), std::move(sent.error())});
  }
  co_return std::move(*sent);
}

asio::awaitable<Result<net::HttpResponse>> send_cancellable_request(net::HttpRequest request,
                                                                    core::CancelScope scope) {
  auto outcome = co_await await_request_or_cancel(
      std::move(request), [scope] { return core::pipeline_cancelled(scope); });
  if (outcome) co_return std::move(*outcome);
  // Tested before the network case because a cancelled failure carries an empty message.
  if (outcome.error().cancelled) co_return fail(std::string(kCancelledByUser));
  co_return fail("Network error: " + outcome.error().message);
}

}  // namespace murmurpad::providers

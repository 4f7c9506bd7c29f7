#include "runtime/timeout.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>

namespace murmurpad::runtime::detail {
namespace {

// The race operator waits for the first branch that succeeds, so a failing body would sit out
// the timer. Turning the failure into a success ends the race at once; it is rethrown below.
asio::awaitable<void> capture_failure(asio::awaitable<void> body, std::exception_ptr* failure) {
  try {
    co_await std::move(body);
  } catch (...) {
    *failure = std::current_exception();
  }
}

}  // namespace

asio::awaitable<bool> finished_before_deadline(Clock* clock, Clock::Duration limit,
                                               asio::awaitable<void> body) {
  using namespace asio::experimental::awaitable_operators;
  std::exception_ptr failure;
  auto deadline = clock != nullptr ? clock->sleep_for(limit) : runtime::sleep_for(limit);
  const auto winner = co_await (capture_failure(std::move(body), &failure) || std::move(deadline));
  if (winner.index() != 0) co_return false;
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

}  // namespace murmurpad::runtime::detail

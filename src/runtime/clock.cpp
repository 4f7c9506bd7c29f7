#include "runtime/clock.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace murmurpad::runtime {

asio::awaitable<void> RealClock::sleep_for(Duration duration) {
  return runtime::sleep_for(duration);
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

asio::awaitable<void> sleep_for(Clock::Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::deferred);
}

}  // namespace murmurpad::runtime

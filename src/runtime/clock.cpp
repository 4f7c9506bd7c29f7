/*
 * Reads real time from the standard clocks and waits on steady timers, so a change of the system
 * time affects the Unix stamps but not a running sleep.
 */
#include "runtime/clock.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace murmurpad::runtime {

std::uint64_t elapsed_ms(Clock::SteadyTime earlier, Clock::SteadyTime later) {
  // Checked first because a negative difference would become a huge unsigned number. The cast
  // below truncates: 1.9 ms counts as 1.
  if (later <= earlier) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier).count());
}

std::int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

asio::awaitable<void> RealClock::sleep_for(Duration duration) {
  // The qualifier selects the free function; a bare sleep_for would find this member and recurse.
  return runtime::sleep_for(duration);
}

Clock& real_clock() {
  // Never destroyed: tasks of the process-wide runtime may still sleep on it during exit.
  static RealClock* const clock = new RealClock();
  return *clock;
}

asio::awaitable<void> sleep_for(Clock::Duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::deferred);
}

}  // namespace murmurpad::runtime

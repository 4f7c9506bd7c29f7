// Time as the rest of the program sees it. Components that wait, retry or poll take a Clock, so
// their tests run on a FakeClock instead of real time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>

namespace murmurpad::runtime {

namespace asio = boost::asio;

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using SteadyTime = std::chrono::steady_clock::time_point;
  using SystemTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic time, for intervals and deadlines.
  virtual SteadyTime now() const = 0;
  // Wall-clock time, for time stamps.
  virtual SystemTime system_now() const = 0;
  // Completes once `duration` has passed (at once when it is not positive); throws
  // operation_aborted when the waiting task is cancelled. The clock must outlive the wait.
  virtual asio::awaitable<void> sleep_for(Duration duration) = 0;
};

class RealClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
  asio::awaitable<void> sleep_for(Duration duration) override;
};

// The process-wide real clock.
Clock& real_clock();

// Whole milliseconds from `earlier` to `later`; 0 when `earlier` is the later one.
std::uint64_t elapsed_ms(Clock::SteadyTime earlier, Clock::SteadyTime later);

// Milliseconds since the Unix epoch on the system clock.
std::int64_t unix_millis();
// Seconds since the Unix epoch on the system clock.
std::int64_t unix_seconds();

// A steady_timer wait on the calling coroutine's executor.
asio::awaitable<void> sleep_for(Clock::Duration duration);

}  // namespace murmurpad::runtime

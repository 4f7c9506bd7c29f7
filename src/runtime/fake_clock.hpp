// A clock for tests: time stands still until advance() moves it. Sleepers whose deadline is
// reached are woken earliest deadline first, those with equal deadlines in the order they began
// to sleep. wait_for_sleepers() lets a test wait (in real time) until the code under test has
// started sleeping, so no test depends on scheduling luck.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "runtime/clock.hpp"

namespace murmurpad::runtime {

class FakeClock final : public Clock {
 public:
  // Starts at an arbitrary steady time and at 2024-01-01T00:00:00Z.
  FakeClock();
  FakeClock(SteadyTime steady_start, SystemTime system_start);
  // Sleepers still waiting are woken with operation_aborted.
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  SteadyTime now() const override;
  SystemTime system_now() const override;
  asio::awaitable<void> sleep_for(Duration duration) override;

  // Moves both times forward and wakes the sleepers that are due.
  void advance(Duration step);
  // Tasks sleeping on this clock right now.
  std::size_t sleepers() const;
  // Blocks the calling thread until at least `count` tasks sleep on this clock; false when
  // `limit` of real time passed first.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Core;
  static asio::awaitable<void> sleep_until(std::shared_ptr<Core> core, SteadyTime deadline);
  std::shared_ptr<Core> core_;
};

}  // namespace murmurpad::runtime

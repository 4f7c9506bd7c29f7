/*
 * Checks the order and timing of sleeps on FakeClock, whose time moves by advance(), and briefly
 * those of the real clock. Where tasks sleep, wait_for_sleepers() must come before advance();
 * otherwise the time could move before a sleep has begun. Waking only makes a task ready to run on
 * a worker, so the tests then poll or wait on its handle before they look at the recorded order.
 */
#include "runtime/clock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

struct Wakes {
  std::mutex mutex;
  std::vector<int> order;
  std::size_t size() {
    std::lock_guard lock(mutex);
    return order.size();
  }
};

asio::awaitable<void> sleep_and_record(Clock* clock, Clock::Duration duration, Wakes* wakes,
                                       int id) {
  co_await clock->sleep_for(duration);
  // Locked only after the sleep, so the mutex is not held while the coroutine is suspended.
  std::lock_guard lock(wakes->mutex);
  wakes->order.push_back(id);
}

TEST(FakeClock, AdvanceWakesDueSleepersEarliestFirst) {
  Runtime runtime({.worker_threads = 2});
  FakeClock clock;
  Wakes wakes;
  // One task whose four sleeps share its strand, so they resume in the order they were woken
  // and begin to sleep in the order written.
  auto sleepers = spawn(runtime.executor(), [](Clock* c, Wakes* w) -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    // The combined await ends when all four sleeps have ended, so waiting on this one handle
    // covers every record.
    co_await (sleep_and_record(c, 30s, w, 0) && sleep_and_record(c, 10s, w, 1) &&
              sleep_and_record(c, 20s, w, 2) && sleep_and_record(c, 10s, w, 3));
  }(&clock, &wakes));
  ASSERT_TRUE(clock.wait_for_sleepers(4));
  clock.advance(9s);
  // At 9 s even the shortest sleep, 10 s, is not yet due.
  EXPECT_EQ(clock.sleepers(), 4U);
  clock.advance(11s);  // 20 s: both 10 s sleepers (in the order they began) and the 20 s one
  EXPECT_EQ(clock.sleepers(), 1U);
  // Lets the three woken sleeps record themselves before the clock moves on to 30 s and wakes id
  // 0.
  ASSERT_TRUE(eventually([&] { return wakes.size() == 3; }));
  clock.advance(10s);
  ASSERT_TRUE(sleepers.wait().has_value());
  // Ids 1 and 3 tie at 10 s and keep the order in which they began, then come 2 at 20 s and 0 at
  // 30 s.
  EXPECT_EQ(wakes.order, (std::vector<int>{1, 3, 2, 0}));
}

TEST(FakeClock, TimeMovesOnlyWithAdvance) {
  // Different starting points show that the two times are kept apart while both move by the same
  // 1.5 s.
  const auto steady_start = Clock::SteadyTime(100s);
  const auto system_start = Clock::SystemTime(1000s);
  FakeClock clock(steady_start, system_start);
  EXPECT_EQ(clock.now(), steady_start);
  EXPECT_EQ(clock.system_now(), system_start);
  clock.advance(1500ms);
  EXPECT_EQ(clock.now(), steady_start + 1500ms);
  EXPECT_EQ(clock.system_now(), system_start + 1500ms);
}

TEST(FakeClock, AZeroSleepEndsWithoutAdvancing) {
  FakeClock clock;
  // Nothing advances this clock, so a sleep that waited for time to pass would block here forever.
  EXPECT_TRUE(block_on(clock.sleep_for(0s)).has_value());
  EXPECT_TRUE(block_on(clock.sleep_for(-5s)).has_value());
}

TEST(FakeClock, AnAbortedSleeperLeavesTheClock) {
  Runtime runtime({.worker_threads = 2});
  FakeClock clock;
  Wakes wakes;
  auto sleeper = spawn(runtime.executor(), sleep_and_record(&clock, 1h, &wakes, 0));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  sleeper.abort();
  EXPECT_TRUE(sleeper.wait().error().is_cancelled());
  EXPECT_EQ(clock.sleepers(), 0U);
  // Moves past the 1 h deadline to show that the aborted sleep no longer wakes and records.
  clock.advance(2h);
  EXPECT_EQ(wakes.size(), 0U);
}

TEST(RealClock, SleepLastsAtLeastItsDuration) {
  Clock& clock = real_clock();
  const auto start = clock.now();
  ASSERT_TRUE(block_on(clock.sleep_for(30ms)).has_value());
  EXPECT_GE(clock.now() - start, 30ms);
  // The two readings are taken one after the other, so the difference can have either sign; the
  // check below compares its absolute value.
  const auto wall = clock.system_now() - std::chrono::system_clock::now();
  EXPECT_LT(wall < Clock::Duration::zero() ? -wall : wall, 5s);
}

}  // namespace
}  // namespace murmurpad::runtime

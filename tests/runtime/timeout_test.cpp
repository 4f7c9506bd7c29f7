/*
 * Checks with_timeout, which races a coroutine against a timer and cancels the side that loses.
 * All but one test use a FakeClock, so deadlines pass when the test says so. Results are nested:
 * the outer layer tells what became of the racing task, the inner one holds either the value or
 * Elapsed.
 */
#include "runtime/timeout.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "runtime/fake_clock.hpp"
#include "runtime/notify.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

asio::awaitable<int> notified_value(Notify* notify) {
  co_await notify->notified();
  co_return 5;
}

asio::awaitable<int> immediate() {
  co_return 9;
}

// The co_return keeps this a coroutine, so the exception is thrown when it runs and not at the
// call.
asio::awaitable<int> failing() {
  throw std::runtime_error("upload refused");
  co_return 0;
}

TEST(WithTimeout, ARealTimerEndsAWaitThatWouldLastAnHour) {
  const auto start = std::chrono::steady_clock::now();
  auto outcome = block_on(with_timeout(50ms, sleep_for(1h)));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().text(), "deadline has elapsed");
  EXPECT_GE(waited, 50ms);
  // The wide upper bound allows for a slow machine and still tells 50 ms from an hour.
  EXPECT_LT(waited, 10s);
}

TEST(WithTimeout, TheValueWinsWhenTheTaskEndsFirst) {
  FakeClock clock;
  auto outcome = block_on(with_timeout(clock, 1s, immediate()));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->value(), 9);
  // The clock has not moved, so a timer left behind would still be counted here.
  EXPECT_EQ(clock.sleepers(), 0U);
}

// A race between a wait for `notify` and a fake three-second deadline, started with both sides
// parked.
class NotifyRace : public ::testing::Test {
 protected:
  // Without both sides parked, an advance or a notification could come before there is anything
  // for it to act on.
  void SetUp() override {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    ASSERT_TRUE(eventually([&] { return notify.waiters() == 1; }));
  }

  Runtime runtime{{.worker_threads = 2}};
  FakeClock clock;
  Notify notify;
  // Declared last because its initialiser uses the three members above, which must already be
  // constructed.
  JoinHandle<Timed<int>> race =
      spawn(runtime.executor(), with_timeout(clock, 3s, notified_value(&notify)));
};

TEST_F(NotifyRace, ThePassedDeadlineCancelsTheTask) {
  // One millisecond short of the deadline nothing may happen; at exactly 3000 ms it counts as
  // passed.
  clock.advance(2999ms);
  EXPECT_FALSE(race.is_finished());
  clock.advance(1ms);
  auto outcome = race.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, std::unexpected(Elapsed{}));
  EXPECT_EQ(notify.waiters(), 0U);
}

TEST_F(NotifyRace, ANotificationBeforeTheDeadlineDeliversTheValue) {
  notify.notify_one();
  auto outcome = race.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->value(), 5);
  EXPECT_EQ(clock.sleepers(), 0U);
}

// An abort from outside must reach the timer as well as the waiting coroutine, so both counts drop
// to zero.
TEST_F(NotifyRace, AbortingTheRaceCancelsBothSides) {
  race.abort();
  EXPECT_TRUE(race.wait().error().is_cancelled());
  EXPECT_EQ(clock.sleepers(), 0U);
  EXPECT_EQ(notify.waiters(), 0U);
}

TEST(WithTimeout, TheTasksExceptionPropagates) {
  FakeClock clock;
  auto outcome = block_on(with_timeout(clock, 1s, failing()));
  // The exception shows up in the outer layer, so it cannot be mistaken for a passed deadline.
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text(), "upload refused");
}

}  // namespace
}  // namespace murmurpad::runtime

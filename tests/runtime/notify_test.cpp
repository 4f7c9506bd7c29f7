#include "runtime/notify.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

asio::awaitable<void> wait_and_record(Notify* notify, std::mutex* mutex, std::vector<int>* woken,
                                      int id) {
  co_await notify->notified();
  std::lock_guard lock(*mutex);
  woken->push_back(id);
}

class NotifyTest : public ::testing::Test {
 protected:
  // Starts waiters 0 .. count-1, each parked before the next one starts.
  void start_waiters(int count) {
    for (int id = 0; id < count; ++id) {
      waiters.push_back(spawn(runtime.executor(), wait_and_record(&notify, &mutex, &woken, id)));
      ASSERT_TRUE(eventually([&] { return notify.waiters() == std::size_t(id + 1); }));
    }
  }

  // True when a notification arrives before a fake clock has been moved on by a second.
  bool notified_within_a_second() {
    FakeClock clock;
    auto race = spawn(runtime.executor(), [](Notify* n, FakeClock* c) -> asio::awaitable<bool> {
      co_return (co_await with_timeout(*c, 1s, n->notified())).has_value();
    }(&notify, &clock));
    // A wait that completes at once ends the race, maybe before its timer is ever seen.
    EXPECT_TRUE(eventually([&] { return race.is_finished() || clock.sleepers() == 1; }));
    clock.advance(1s);
    return race.wait().value();
  }

  Runtime runtime{{.worker_threads = 2}};
  Notify notify;
  std::mutex mutex;
  std::vector<int> woken;
  std::vector<JoinHandle<void>> waiters;
};

TEST_F(NotifyTest, NotifyOneWithoutAWaiterStoresOnePermit) {
  notify.notify_one();
  notify.notify_one();
  EXPECT_TRUE(notified_within_a_second());
  // Two calls stored one permit, now used up.
  EXPECT_FALSE(notified_within_a_second());
}

TEST_F(NotifyTest, NotifyOneWakesTheLongestWaiterOnly) {
  start_waiters(3);
  notify.notify_one();
  ASSERT_TRUE(waiters[0].wait().has_value());
  EXPECT_EQ(notify.waiters(), 2U);
  // One wake at a time, so the order in which the woken tasks record themselves is the order in
  // which they were woken.
  notify.notify_one();
  ASSERT_TRUE(waiters[1].wait().has_value());
  EXPECT_EQ(notify.waiters(), 1U);
  notify.notify_one();
  ASSERT_TRUE(waiters[2].wait().has_value());
  EXPECT_EQ(woken, (std::vector<int>{0, 1, 2}));
}

TEST_F(NotifyTest, NotifyWaitersWakesEveryCurrentWaiterAndStoresNothing) {
  start_waiters(3);
  notify.notify_waiters();
  for (auto& waiter : waiters) ASSERT_TRUE(waiter.wait().has_value());
  EXPECT_EQ(woken.size(), 3U);
  EXPECT_FALSE(notified_within_a_second());
}

TEST(Notify, AWaitCreatedBeforeNotifyWaitersIsNotMissed) {
  Notify notify;
  auto wait = notify.notified();
  notify.notify_waiters();
  EXPECT_TRUE(block_on(std::move(wait)).has_value());
}

}  // namespace
}  // namespace murmurpad::runtime

/*
 * Exercises AsyncMutex with coroutines on a multi-threaded Runtime: hand-over order, exclusion
 * across suspension points, and withdrawal of an aborted waiter. Where the queue matters, the test
 * thread takes the lock first with try_lock() and polls waiters() until each task is known to be
 * queued. Tasks reach the test's locals through raw pointers, and what they recorded is read only
 * after wait() on their handles.
 */
#include "runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/deferred.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>
#include <vector>

#include "runtime/cancellation_token.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using testing::eventually;

// Tasks on different workers append through add(), which locks. The tests read entries without the
// lock, so the writing tasks must have ended by then.
struct Order {
  std::mutex mutex;
  std::vector<int> entries;
  void add(int entry) {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
  }
};

// Takes the lock, notes its turn and keeps the lock until `gate` opens.
asio::awaitable<void> take_turn(AsyncMutex* mutex, Order* order, int id, CancellationToken gate) {
  auto guard = co_await mutex->lock();
  order->add(id);
  co_await gate.cancelled();
}

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  Runtime runtime({.worker_threads = 4});
  AsyncMutex mutex;
  Order order;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());

  CancellationToken gate;
  std::vector<JoinHandle<void>> waiters;
  for (int id = 0; id < 5; ++id) {
    waiters.push_back(spawn(runtime.executor(), take_turn(&mutex, &order, id, gate)));
    // Spawning alone fixes no order, as four workers could reach lock() in any sequence. Waiting
    // for the count to reach id + 1 makes the queue order equal the id order.
    ASSERT_TRUE(eventually([&] { return mutex.waiters() == std::size_t(id + 1); }));
  }
  holder->unlock();
  // The lock went straight to the first waiter; a newcomer cannot slip in.
  EXPECT_FALSE(mutex.try_lock().has_value());
  // Five asked and one now owns the lock, which leaves 4. The closed gate keeps that owner inside,
  // so the count cannot drop further yet.
  EXPECT_EQ(mutex.waiters(), 4U);
  gate.cancel();
  for (auto& waiter : waiters) ASSERT_TRUE(waiter.wait().has_value());
  EXPECT_EQ(order.entries, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

asio::awaitable<void> increment_across_suspensions(AsyncMutex* mutex, std::atomic<int>* inside,
                                                   std::atomic<int>* overlaps, int* counter) {
  for (int i = 0; i < 50; ++i) {
    auto guard = co_await mutex->lock();
    // A non-zero previous value means another task is between its lock and its fetch_sub, which is
    // an overlap.
    if (inside->fetch_add(1) != 0) ++*overlaps;
    // The plain int is read before the suspension and written after it. If another task got in
    // between, one of the two increments would be lost and the total would fall short of 4 * 50 =
    // 200.
    const int before = *counter;
    // Suspend while holding the lock: other tasks must keep out meanwhile.
    co_await asio::post(co_await asio::this_coro::executor, asio::deferred);
    *counter = before + 1;
    // Runs before the guard is destroyed at the end of the iteration, so the next holder finds 0.
    inside->fetch_sub(1);
  }
}

TEST(AsyncMutex, IsHeldAcrossSuspensionsOnManyThreads) {
  Runtime runtime({.worker_threads = 4});
  AsyncMutex mutex;
  std::atomic<int> inside = 0;
  std::atomic<int> overlaps = 0;
  int counter = 0;
  std::vector<JoinHandle<void>> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.push_back(spawn(runtime.executor(),
                          increment_across_suspensions(&mutex, &inside, &overlaps, &counter)));
  }
  for (auto& task : tasks) ASSERT_TRUE(task.wait().has_value());
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, 200);
}

TEST(AsyncMutex, AnAbortedWaiterGivesUpItsTurn) {
  Runtime runtime({.worker_threads = 2});
  AsyncMutex mutex;
  Order order;
  CancellationToken open;
  // With the gate open beforehand, take_turn ends as soon as it has the lock and noted its id.
  open.cancel();
  auto holder = mutex.try_lock();
  auto first = spawn(runtime.executor(), take_turn(&mutex, &order, 1, open));
  ASSERT_TRUE(eventually([&] { return mutex.waiters() == 1; }));
  auto second = spawn(runtime.executor(), take_turn(&mutex, &order, 2, open));
  ASSERT_TRUE(eventually([&] { return mutex.waiters() == 2; }));
  first.abort();
  EXPECT_TRUE(first.wait().error().is_cancelled());
  EXPECT_EQ(mutex.waiters(), 1U);
  // Emptying the optional destroys the guard and so releases the lock. Task 1 has withdrawn, so
  // the turn passes to task 2 and only 2 is recorded.
  holder.reset();
  ASSERT_TRUE(second.wait().has_value());
  EXPECT_EQ(order.entries, std::vector<int>{2});
}

}  // namespace
}  // namespace murmurpad::runtime

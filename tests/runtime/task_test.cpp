/*
 * Checks how the value, exception or cancellation of a spawned task reaches whoever waits for it,
 * and on which threads tasks run. spawn turns a coroutine into a task and gives a JoinHandle; a
 * plain thread takes the outcome with wait(), a coroutine with join(), and abort() asks the task
 * to stop. block_on drives a coroutine from the test thread and returns its outcome. The small
 * coroutines at the top park in different kinds of waits, and semaphores or waiter counts tell the
 * tests how far they have got.
 */
#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>

#include "runtime/clock.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/notify.hpp"
#include "runtime/timeout.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// An operation bridged the way the HTTP engine bridges libcurl: it never completes by itself,
// only through its cancellation slot, and it records the cancellation type it was given.
auto wait_for_cancellation(std::atomic<int>* delivered_type) {
  // With deferred the operation starts only when it is awaited, and the handler then carries the
  // cancellation slot and executor of the awaiting coroutine.
  return asio::async_initiate<const asio::deferred_t, void(boost::system::error_code)>(
      [delivered_type](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Shared because two closures need the handler: the one in the slot and the one posted
        // from it. The posted one keeps it alive even after the slot has dropped its own.
        auto pending = std::make_shared<decltype(handler)>(std::move(handler));
        slot.assign([pending, delivered_type](asio::cancellation_type_t type) {
          delivered_type->store(static_cast<int>(type));
          // The completion is posted to the handler's executor, so the coroutine is not resumed
          // inside the call that delivers the cancellation.
          auto executor = asio::get_associated_executor(*pending);
          asio::post(executor, [pending] { std::move (*pending)(asio::error::operation_aborted); });
        });
      },
      asio::deferred);
}

asio::awaitable<int> answer() {
  co_return 42;
}

// The co_return after the throw is what makes this a coroutine. Without it the function would
// throw right at the call, before spawn had a task to run.
asio::awaitable<int> throw_runtime_error(std::string text) {
  throw std::runtime_error(text);
  co_return 0;
}

// Signals just before the sleep, so an abort may arrive while the timer is not yet running; it has
// to take effect in that case too.
asio::awaitable<int> sleep_an_hour(std::binary_semaphore* started) {
  started->release();
  co_await sleep_for(1h);
  co_return 1;
}

asio::awaitable<int> wait_for_notify(Notify* notify) {
  co_await notify->notified();
  co_return 1;
}

// Gives -1 when the channel ends without a message, which no test expects as a value.
asio::awaitable<int> receive_one(Receiver<int> receiver) {
  auto message = co_await receiver.recv();
  co_return message.value_or(-1);
}

asio::awaitable<int> wait_in_bridged_operation(std::atomic<int>* delivered_type,
                                               std::binary_semaphore* started) {
  started->release();
  co_await wait_for_cancellation(delivered_type);
  co_return 1;
}

// A cancelled wait throws a system_error at the co_await. Catching it here lets the coroutine end
// normally with 7 instead of as cancelled.
asio::awaitable<int> recover_from_abort(std::binary_semaphore* started) {
  try {
    started->release();
    co_await sleep_for(1h);
  } catch (const boost::system::system_error&) {
    co_return 7;
  }
  co_return 1;
}

asio::awaitable<int> lock_and_count(std::mutex* mutex, std::atomic<int>* ran) {
  std::lock_guard lock(*mutex);
  ran->fetch_add(1);
  co_return 1;
}

// A worker that spawns while it holds a lock the new task's first step takes goes on: neither
// form of spawn starts the task on the spawning thread.
TEST(Task, SpawningUnderALockTheTaskTakesDoesNotDeadlock) {
  Runtime runtime({.worker_threads = 1});
  std::mutex mutex;
  std::atomic<int> ran{0};
  // The closure is a temporary that the coroutine uses through its captures. It lasts to the end
  // of this full expression, and block_on returns before that.
  auto outcome = block_on(runtime.executor(), [&]() -> asio::awaitable<int> {
    // Optional so that the handle can be filled while the lock is held and still be there after
    // the lock's scope.
    std::optional<JoinHandle<int>> handle;
    {
      std::lock_guard lock(mutex);
      spawn_detached(runtime.executor(), lock_and_count(&mutex, &ran));
      handle.emplace(spawn(runtime.executor(), lock_and_count(&mutex, &ran)));
    }
    // Awaited after the lock is released. Suspending here frees the only worker, which then runs
    // the two queued tasks.
    auto joined = co_await handle->join();
    co_return joined.value();
  }());
  ASSERT_TRUE(outcome.has_value());
  // The detached task has no handle to wait on, so the counter is the only sign that it ran.
  EXPECT_TRUE(eventually([&] { return ran.load() == 2; }));
}

TEST(Task, JoinDeliversTheValue) {
  Runtime runtime({.worker_threads = 2});
  auto outcome = block_on(runtime.executor(), []() -> asio::awaitable<int> {
    auto handle = spawn(answer());
    auto joined = co_await handle.join();
    // 42 from the child plus 1 gives 43, so the value has passed through both the join and the
    // outer outcome.
    co_return joined.value() + 1;
  }());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 43);
}

// The exception does not leave the worker thread; its what() text is kept in the outcome and read
// from there.
TEST(Task, AnEscapingExceptionBecomesThePanicText) {
  Runtime runtime({.worker_threads = 2});
  auto outcome = spawn(runtime.executor(), throw_runtime_error("disk on fire")).wait();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_panic());
  EXPECT_EQ(outcome.error().text(), "disk on fire");
}

// Each case parks the task in a different kind of operation that would wait an hour or forever;
// abort() must end every one of them at once.
TEST(Task, AbortEndsATaskWhereverItWaits) {
  Runtime runtime({.worker_threads = 2});
  Notify notify;
  auto [sender, receiver] = unbounded_channel<int>();
  std::atomic<int> delivered_type = -1;
  // Shared by two of the cases. Each of them releases it once and acquires it once, so it is back
  // at zero for the next.
  std::binary_semaphore started(0);

  struct Case {
    const char* name;
    std::function<JoinHandle<int>()> start;
    std::function<bool()> parked;
  };
  // The sender stays alive for the whole test, so the channel case cannot end by closing. Its
  // receiver is moved into the task, so that case can be started once only. It also has no sign of
  // being parked, so its abort may come before the task has begun to wait.
  const Case cases[] = {
      {"timer", [&] { return spawn(runtime.executor(), sleep_an_hour(&started)); },
       [&] { return started.try_acquire_for(10s); }},
      {"notify", [&] { return spawn(runtime.executor(), wait_for_notify(&notify)); },
       [&] { return eventually([&] { return notify.waiters() == 1; }); }},
      {"channel", [&] { return spawn(runtime.executor(), receive_one(std::move(receiver))); },
       [] { return true; }},
      {"bridged operation",
       [&] {
         return spawn(runtime.executor(), wait_in_bridged_operation(&delivered_type, &started));
       },
       [&] { return started.try_acquire_for(10s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = c.start();
    ASSERT_TRUE(c.parked());
    handle.abort();
    auto outcome = handle.wait();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is_cancelled());
    EXPECT_EQ(outcome.error().text(), "task was cancelled");
    EXPECT_TRUE(handle.is_finished());
  }
  // The abort arrives as terminal cancellation, the type that Asio coroutines let through by
  // default.
  EXPECT_EQ(delivered_type.load(), static_cast<int>(asio::cancellation_type::terminal));
  // The aborted wait must also have taken itself off the list, or a later notification could go to
  // a task that no longer exists.
  EXPECT_EQ(notify.waiters(), 0U);
}

// Abort is a request, not a verdict: what the coroutine finally returns decides the outcome.
TEST(Task, ATaskThatRecoversFromAbortDeliversItsValue) {
  Runtime runtime({.worker_threads = 2});
  std::binary_semaphore started(0);
  auto handle = spawn(runtime.executor(), recover_from_abort(&started));
  ASSERT_TRUE(started.try_acquire_for(10s));
  handle.abort();
  auto outcome = handle.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 7);
}

TEST(Task, AbortAfterTheEndChangesNothing) {
  Runtime runtime({.worker_threads = 2});
  auto handle = spawn(runtime.executor(), answer());
  // Makes sure the task has ended before the abort, which then must leave the stored value
  // untouched.
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  handle.abort();
  auto outcome = handle.wait();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 42);
}

// The pattern "wait for the task with a limit; when the limit passes, abort it and wait again".
TEST(Task, AJoinCancelledByATimeoutCanBeAwaitedAgain) {
  Runtime runtime({.worker_threads = 2});
  FakeClock clock;
  Notify notify;
  auto handle = spawn(runtime.executor(), wait_for_notify(&notify));
  ASSERT_TRUE(eventually([&] { return notify.waiters() == 1; }));

  // The join runs in a task of its own, so the test thread stays free to move the fake clock.
  auto first = spawn(runtime.executor(),
                     [](JoinHandle<int>* task, FakeClock* fake) -> asio::awaitable<bool> {
                       auto joined = co_await with_timeout(*fake, 5s, task->join());
                       co_return joined.has_value();
                     }(&handle, &clock));
  // The timer must be registered before the clock moves. If it were set up after the advance, the
  // five seconds would still lie ahead and the wait would not end.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(5s);
  auto first_outcome = first.wait();
  ASSERT_TRUE(first_outcome.has_value());
  EXPECT_FALSE(*first_outcome);
  // The timeout cancelled only the wait, not the task. The outcome has not been taken either, so
  // the handle can be joined again below.
  EXPECT_FALSE(handle.is_finished());

  notify.notify_one();
  auto second = block_on(runtime.executor(), handle.join());
  ASSERT_TRUE(second.has_value());
  // Two layers above the value: the outcome of the joining coroutine and that of the joined task.
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ(**second, 1);
}

// Children must not be queued behind their parent: here the parent blocks its worker thread
// until the child has run, which only works when the child may run on another worker.
TEST(Task, ASpawnedChildRunsBesideItsParent) {
  Runtime runtime({.worker_threads = 2});
  auto outcome = block_on(runtime.executor(), []() -> asio::awaitable<bool> {
    std::binary_semaphore child_ran(0);
    // Spawns on the executor the parent itself runs on, the case in which a child could end up
    // queued behind it.
    auto child = spawn(co_await asio::this_coro::executor,
                       [](std::binary_semaphore* ran) -> asio::awaitable<void> {
                         ran->release();
                         co_return;
                       }(&child_ran));
    const bool ran = child_ran.try_acquire_for(10s);
    // The child uses a semaphore in this frame, so it must have ended before the frame goes away,
    // even when the wait above ran out.
    co_await child.join();
    co_return ran;
  }());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(*outcome);
}

TEST(Task, TasksRunOnTheRuntimeTheyWereSpawnedOn) {
  Runtime runtime({.worker_threads = 2});
  auto outcome = block_on(runtime.executor(),
                          []() -> asio::awaitable<Runtime*> { co_return Runtime::current(); }());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, &runtime);
}

TEST(Task, DetachedTasksRun) {
  Runtime runtime({.worker_threads = 2});
  std::binary_semaphore done(0);
  // The returned 1 goes nowhere, as there is no handle; the semaphore shows that the body ran.
  spawn_detached(runtime.executor(), [](std::binary_semaphore* finished) -> asio::awaitable<int> {
    finished->release();
    co_return 1;
  }(&done));
  EXPECT_TRUE(done.try_acquire_for(10s));
}

// The first wait() takes the stored outcome out of the task, so a second one has nothing left to
// return.
TEST(TaskDeathTest, TakingTheOutcomeTwiceIsAPanic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime runtime({.worker_threads = 1});
        auto handle = spawn(runtime.executor(), answer());
        (void)handle.wait();
        (void)handle.wait();
      },
      "the outcome of a task was taken twice");
}

// The inner block_on runs on the only worker. Blocking there would hold up the thread that tasks
// need to make progress, so it panics instead.
TEST(TaskDeathTest, BlockingOnAWorkerThreadIsAPanic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime runtime({.worker_threads = 1});
        (void)block_on(runtime.executor(), []() -> asio::awaitable<void> {
          (void)block_on(answer());
          co_return;
        }());
      },
      "runtime worker thread");
}

}  // namespace
}  // namespace murmurpad::runtime

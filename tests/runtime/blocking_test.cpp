/*
 * Checks what a coroutine gets back from run_blocking, which runs a function on a blocking thread.
 * Results are layered: the outer one, from block_on or a join handle, tells whether the task
 * itself completed, and the one inside tells whether the function did. The last test steers a
 * running function with semaphores to show that an abort ends the task while the function is still
 * held.
 */
#include "runtime/blocking.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <semaphore>
#include <stdexcept>
#include <string>

#include "runtime/panic.hpp"
#include "runtime/task.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;

TEST(RunBlocking, DeliversTheResultFromABlockingThread) {
  Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  auto outcome = block_on(runtime.executor(), []() -> asio::awaitable<Result<std::string>> {
    co_return co_await run_blocking([] { return std::string(current_thread_name()); });
  }());
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value());
  // The first dereference unwraps the task's outcome, the second the result of run_blocking.
  EXPECT_EQ(**outcome, "blocking-worker");
}

TEST(RunBlocking, AnEscapingExceptionBecomesTheFailureText) {
  Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  auto outcome = block_on(runtime.executor(), []() -> asio::awaitable<Result<void>> {
    co_return co_await run_blocking([] { throw std::runtime_error("device vanished"); });
  }());
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error(), "device vanished");
}

TEST(RunBlocking, TheFunctionsOwnResultIsKeptApart) {
  Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  auto outcome = block_on(runtime.executor(), []() -> asio::awaitable<Result<Result<int>>> {
    co_return co_await run_blocking([]() -> Result<int> { return fail("not muted"); });
  }());
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value());
  // There are three layers here: the task, run_blocking and the function's own Result. The
  // function returns its failure instead of throwing, so the outer two hold values and only the
  // innermost holds "not muted".
  ASSERT_FALSE((*outcome)->has_value());
  EXPECT_EQ((*outcome)->error(), "not muted");
}

// Aborting the awaiting task must not wait for the blocking function, which runs to its end.
TEST(RunBlocking, AbortingTheAwaiterDoesNotWaitForTheFunction) {
  Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  std::binary_semaphore started(0);
  std::binary_semaphore release(0);
  std::binary_semaphore finished(0);
  auto handle = spawn(runtime.executor(),
                      [](std::binary_semaphore* in, std::binary_semaphore* gate,
                         std::binary_semaphore* out) -> asio::awaitable<Result<void>> {
                        co_return co_await run_blocking([in, gate, out] {
                          in->release();
                          (void)gate->try_acquire_for(10s);
                          out->release();
                        });
                      }(&started, &release, &finished));
  // Makes sure that the function is already running when the abort comes.
  ASSERT_TRUE(started.try_acquire_for(10s));
  handle.abort();
  auto outcome = handle.wait();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_cancelled());
  // The function is still held at the gate. Had wait() waited for it, the gate's 10 s limit would
  // have run out and finished would already be released.
  EXPECT_FALSE(finished.try_acquire());
  release.release();
  // The function works through pointers to semaphores in this frame, so the test must not return
  // before it has signalled its end.
  EXPECT_TRUE(finished.try_acquire_for(10s));
}

}  // namespace
}  // namespace murmurpad::runtime

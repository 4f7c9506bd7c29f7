/*
 * Checks the threads behind a Runtime: how many workers there are, what they are called, which
 * runtime they see as current, and how shutdown and the process-wide instance behave. Handlers run
 * on pool threads and report through variables of the test, and semaphores order those writes
 * before the test's reads. The semaphore waits have a ten-second limit, so a handler that does not
 * run fails the test instead of hanging it.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/panic.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, WorkersAreNamedAndKnowTheirRuntime) {
  Runtime runtime({.worker_threads = 3});
  EXPECT_EQ(runtime.worker_threads(), 3U);

  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::string> names;
  std::atomic<int> wrong_runtime = 0;
  std::counting_semaphore<> done(0);
  std::binary_semaphore release(0);
  // Three handlers that all block until released must occupy three different workers.
  for (int i = 0; i < 3; ++i) {
    asio::post(runtime.executor(), [&] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        names.emplace_back(current_thread_name());
      }
      if (Runtime::current() != &runtime || !Runtime::on_worker_thread()) ++wrong_runtime;
      done.release();
      (void)release.try_acquire_for(10s);
      // Passes the single permit on to the next blocked handler, so one release by the test frees
      // all three in turn. A binary semaphore holds at most one permit, so three releases in a row
      // would break its precondition.
      release.release();
    });
  }
  // After three permits every handler has written its entries, so the set and the vector can be
  // read below without the lock.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(done.try_acquire_for(10s));
  release.release();
  EXPECT_EQ(threads.size(), 3U);
  EXPECT_EQ(names, std::vector<std::string>(3, "runtime-worker"));
  EXPECT_EQ(wrong_runtime.load(), 0);
  EXPECT_EQ(Runtime::current(), nullptr);
  EXPECT_FALSE(Runtime::on_worker_thread());
}

TEST(Runtime, TheDefaultHasAtLeastTwoWorkers) {
  Runtime runtime;
  EXPECT_GE(runtime.worker_threads(), 2U);
  // hardware_concurrency() may return 0 when the number is unknown; the check for two workers
  // still says something then.
  EXPECT_GE(runtime.worker_threads(), std::thread::hardware_concurrency());
}

TEST(Runtime, BlockingWorkRunsOffTheWorkers) {
  Runtime runtime({.worker_threads = 1, .blocking_threads = 2});
  std::binary_semaphore done(0);
  std::string name;
  // Starts as true, the opposite of what is expected, so the check cannot pass without the
  // callback having written it.
  bool on_worker = true;
  Runtime* owner = nullptr;
  runtime.post_blocking([&] {
    name = current_thread_name();
    on_worker = Runtime::on_worker_thread();
    owner = Runtime::current();
    done.release();
  });
  ASSERT_TRUE(done.try_acquire_for(10s));
  EXPECT_EQ(name, "blocking-worker");
  EXPECT_FALSE(on_worker);
  // A blocking thread belongs to its runtime although it does not count as a worker.
  EXPECT_EQ(owner, &runtime);
}

TEST(Runtime, ShutdownWaitsForRunningBlockingWorkAndCanBeRepeated) {
  Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  std::binary_semaphore started(0);
  std::atomic<bool> finished = false;
  runtime.post_blocking([&] {
    started.release();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  // Without this wait shutdown could begin before the work is running, and the test would check a
  // different case.
  ASSERT_TRUE(started.try_acquire_for(10s));
  runtime.shutdown();
  EXPECT_TRUE(finished.load());
  runtime.shutdown();
}

TEST(Runtime, TheGlobalRuntimeIsOneInstanceForEveryThread) {
  // Each thread writes its own element and the vector is not resized, so no lock is needed; the
  // joins make the results visible.
  std::vector<Runtime*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &global(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(std::ranges::all_of(seen, [&](Runtime* r) { return r == seen[0]; }));
  EXPECT_EQ(seen[0], &global());
}

// The sleep keeps the child's main thread in the statement while the worker reaches the panic.
TEST(RuntimeDeathTest, ShuttingDownFromItsOwnWorkerIsAPanic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime runtime({.worker_threads = 1});
        asio::post(runtime.executor(), [&] { runtime.shutdown(); });
        std::this_thread::sleep_for(10s);
      },
      "cannot be shut down from one of its own threads");
}

}  // namespace
}  // namespace murmurpad::runtime

#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "runtime/clock.hpp"
#include "runtime/notify.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Task, AbortEndsTaskBlockedOnTimer) {
  Runtime runtime({.worker_threads = 2});
  auto handle = spawn(runtime.executor(), []() -> asio::awaitable<int> {
    co_await sleep_for(1h);
    co_return 1;
  }());
  handle.abort();
  auto result = handle.wait();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(result.error().text(), "task was cancelled");
}

TEST(Task, AbortEndsTaskBlockedOnNotify) {
  Runtime runtime({.worker_threads = 2});
  Notify notify;
  auto handle = spawn(runtime.executor(),
                      [](Notify& n) -> asio::awaitable<void> { co_await n.notified(); }(notify));
  handle.abort();
  auto result = handle.wait();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
}

}  // namespace
}  // namespace murmurpad::runtime

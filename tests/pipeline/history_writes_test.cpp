// The history write queue: writes run one at a time in the order they were queued, each receiver
// hears of its own write, and a write that throws holds none of the later ones back.
#include "pipeline/history_writes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/oneshot.hpp"
#include "support/run_io.hpp"

namespace murmurpad::pipeline {
namespace {

using murmurpad::testing::run_io;

boost::asio::awaitable<bool> heard(runtime::OneshotReceiver<bool> receiver) {
  auto value = co_await receiver.recv();
  co_return value&&* value;
}

TEST(HistoryWrites, RunOneAtATimeInTheOrderQueued) {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<runtime::OneshotReceiver<bool>> receivers;
  // The first write holds the queue until the rest are queued behind it.
  for (int i = 0; i < 20; ++i) {
    receivers.push_back(queue_history_write([&, i] {
      if (i == 0) released.wait();
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      if (i == 7) throw std::runtime_error("disk full");
      most_at_once = std::max(most_at_once.load(), ++running);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --running;
    }));
  }
  release.set_value();
  for (runtime::OneshotReceiver<bool>& receiver : receivers) {
    EXPECT_TRUE(run_io(heard(std::move(receiver))));
  }
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most_at_once.load(), 1);
}

TEST(HistoryWrites, AWriteNobodyWaitsForStillRuns) {
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  (void)queue_history_write([&ran] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace murmurpad::pipeline

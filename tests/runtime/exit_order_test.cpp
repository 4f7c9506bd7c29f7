// A test process that ends while tasks still run on the process-wide runtime. The static objects
// are destroyed after main returns; the runtime's workers must be joined before that, or a task
// still running touches an object that is already gone (the sanitizer then ends the process with
// an error, which fails this test).
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <thread>

#include "runtime/runtime.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;

constexpr int kCells = 64;

// Made before main, destroyed after it. Its destructor frees the cells and then lingers, so a
// worker that still runs is certain to read freed memory.
struct Cells {
  int* values = new int[kCells]();
  ~Cells() {
    delete[] values;
    std::this_thread::sleep_for(200ms);
  }
};
Cells g_cells;
std::atomic<long> g_reads{0};

asio::awaitable<void> read_forever() {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    long sum = 0;
    for (int i = 0; i < kCells; ++i) sum += g_cells.values[i];
    g_reads.fetch_add(1 + sum);
    co_await asio::post(executor, asio::use_awaitable);
  }
}

TEST(ExitOrder, TasksStillRunningWhenTheProcessEndsReadNothingDestroyed) {
  for (std::size_t i = 0; i < global().worker_threads(); ++i) {
    asio::co_spawn(global().executor(), read_forever(), asio::detached);
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (g_reads.load() < 10000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(g_reads.load(), 10000);
}

}  // namespace
}  // namespace murmurpad::runtime

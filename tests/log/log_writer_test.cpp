#include "log/log_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace murmurpad::log {
namespace {

// An output whose first write waits until the test opens the gate, so the test knows exactly
// which lines are still queued.
class GatedOutput final : public LineOutput {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool first_line_arrived = false;
    bool open = false;
    std::vector<std::string> lines;
    int flushes = 0;
  };

  explicit GatedOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void write_line(std::string_view line) override {
    std::unique_lock lock(shared_->mutex);
    shared_->lines.emplace_back(line);
    shared_->first_line_arrived = true;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->open; });
  }
  void flush() override {
    std::lock_guard lock(shared_->mutex);
    ++shared_->flushes;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

void wait_for_first_line(GatedOutput::Shared& shared) {
  std::unique_lock lock(shared.mutex);
  shared.changed.wait(lock, [&] { return shared.first_line_arrived; });
}

void open_gate(GatedOutput::Shared& shared) {
  std::lock_guard lock(shared.mutex);
  shared.open = true;
  shared.changed.notify_all();
}

TEST(LogWriterTest, FullQueueDropsTheNewestLinesWithoutWaiting) {
  auto shared = std::make_shared<GatedOutput::Shared>();
  auto queue = std::make_shared<LineQueue>();
  std::size_t accepted = 0;
  std::size_t flood = kLogQueueCapacity + 5'000;
  {
    WriterGuard guard(queue, std::make_unique<GatedOutput>(shared));
    ASSERT_TRUE(queue->try_push("line 0"));
    // The writer now holds "line 0" and waits at the gate: the queue is empty.
    wait_for_first_line(*shared);
    for (std::size_t i = 1; i <= flood; ++i) {
      if (queue->try_push("line " + std::to_string(i))) ++accepted;
    }
    open_gate(*shared);
  }
  EXPECT_EQ(accepted, kLogQueueCapacity);
  ASSERT_EQ(shared->lines.size(), kLogQueueCapacity + 1);
  // What was kept is the oldest, in order; everything after the capacity was dropped.
  for (std::size_t i = 0; i < shared->lines.size(); ++i) {
    ASSERT_EQ(shared->lines[i], "line " + std::to_string(i));
  }
  EXPECT_GE(shared->flushes, 1);
}

TEST(LogWriterTest, DroppingTheGuardWritesOutEveryQueuedLine) {
  auto shared = std::make_shared<GatedOutput::Shared>();
  shared->open = true;
  auto queue = std::make_shared<LineQueue>(16);
  {
    WriterGuard guard(queue, std::make_unique<GatedOutput>(shared));
    for (int i = 0; i < 10; ++i) queue->try_push(std::to_string(i));
  }
  ASSERT_EQ(shared->lines.size(), 10u);
  EXPECT_EQ(shared->lines.back(), "9");
  EXPECT_GE(shared->flushes, 1);
  // After the guard is gone, new lines are refused instead of piling up.
  EXPECT_FALSE(queue->try_push("late"));
}

TEST(LogWriterTest, ManyThreadsShareTheQueue) {
  auto shared = std::make_shared<GatedOutput::Shared>();
  shared->open = true;
  auto queue = std::make_shared<LineQueue>();
  {
    WriterGuard guard(queue, std::make_unique<GatedOutput>(shared));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&queue, t] {
        for (int i = 0; i < 1000; ++i) queue->try_push(std::to_string(t) + ":" + std::to_string(i));
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(shared->lines.size(), 4000u);
}

}  // namespace
}  // namespace murmurpad::log

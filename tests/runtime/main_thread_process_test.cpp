#include "runtime/main_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// A main loop of its own: a thread that installs itself as the main thread and runs the queue
// whenever it is woken, as the GTK loop does with an idle source. Each test runs in its own
// process, so every test may install one.
class MainLoop {
 public:
  MainLoop() {
    thread_ = std::thread([this] {
      installed_ = install_main_thread([this] {
        std::lock_guard lock(mutex_);
        ++wakes_;
        woken_ = true;
        cv_.notify_all();
      });
      thread_id_ = std::this_thread::get_id();
      ready_ = true;
      std::unique_lock lock(mutex_);
      while (!stop_) {
        cv_.wait(lock, [this] { return woken_ || stop_; });
        if (!woken_) continue;
        woken_ = false;
        lock.unlock();
        run_main_queue();
        lock.lock();
      }
    });
    while (!ready_) std::this_thread::yield();
  }
  ~MainLoop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      cv_.notify_all();
    }
    thread_.join();
  }

  bool installed() const { return installed_; }
  std::thread::id id() const { return thread_id_; }
  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool stop_ = false;
  int wakes_ = 0;
  std::atomic<bool> ready_ = false;
  bool installed_ = false;
  std::thread::id thread_id_;
  std::thread thread_;
};

// Records values from several threads.
struct RunLog {
  std::mutex mutex;
  std::vector<int> values;
  void add(int value) {
    std::lock_guard lock(mutex);
    values.push_back(value);
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return values.size();
  }
};

TEST(MainThreadTest, PostsRunOnTheMainThreadInOrder) {
  MainLoop loop;
  ASSERT_TRUE(loop.installed());
  EXPECT_FALSE(on_main_thread());
  RunLog log;
  std::atomic<bool> all_on_main = true;
  constexpr int kPosts = 500;
  for (int i = 0; i < kPosts; ++i) {
    run_on_main([&, i] {
      if (std::this_thread::get_id() != loop.id() || !on_main_thread()) all_on_main = false;
      log.add(i);
    });
  }
  ASSERT_TRUE(eventually([&] { return log.size() == kPosts; }));
  EXPECT_TRUE(all_on_main);
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(log.values[i], i);
  // One wake serves every post that finds a wake already on its way.
  EXPECT_LT(loop.wakes(), kPosts);
}

TEST(MainThreadTest, EachPostingThreadKeepsItsOrder) {
  MainLoop loop;
  RunLog log;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) run_on_main([&, t, i] { log.add(t * 1000 + i); });
    });
  }
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(eventually([&] { return log.size() == kThreads * kPerThread; }));
  std::vector<int> next(kThreads, 0);
  for (int value : log.values) {
    const int t = value / 1000;
    ASSERT_EQ(value % 1000, next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST(MainThreadTest, RunsInlineOnTheMainThread) {
  MainLoop loop;
  RunLog log;
  std::atomic<bool> done = false;
  run_on_main([&] {
    log.add(1);
    // Already on the main thread: this one runs before run_on_main returns, ahead of the queue.
    run_on_main([&] { log.add(2); });
    log.add(3);
    auto answer = query_on_main<int>([] { return 4; });
    log.add(answer.value_or(-1));
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_EQ(log.values, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainThreadTest, QueryAnswersTheMainThreadsValue) {
  MainLoop loop;
  Result<std::thread::id> where =
      query_on_main<std::thread::id>([] { return std::this_thread::get_id(); });
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(*where, loop.id());

  int calls = 0;
  Result<void> done = query_on_main<void>([&] { ++calls; }, 5s);
  EXPECT_TRUE(done.has_value());
  EXPECT_EQ(calls, 1);
}

TEST(MainThreadTest, BoundedQueryGivesUpWhileTheMainThreadIsBusy) {
  MainLoop loop;
  std::mutex busy;
  std::unique_lock hold(busy);
  run_on_main([&] { std::lock_guard wait(busy); });  // blocks the main loop until released

  std::atomic<bool> ran = false;
  auto started = std::chrono::steady_clock::now();
  Result<int> answer = query_on_main<int>(
      [&] {
        ran = true;
        return 7;
      },
      50ms);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kMainThreadTimeout);
  EXPECT_GE(waited, 50ms);
  EXPECT_FALSE(ran);

  // The abandoned query still runs in its turn; its value is dropped without harm.
  hold.unlock();
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_EQ(query_on_main<int>([] { return 8; }, 5s).value_or(0), 8);
}

TEST(MainThreadTest, WorkPostedBeforeInstallationWaitsForTheMainThread) {
  RunLog log;
  std::atomic<bool> all_on_main = true;
  for (int i = 0; i < 3; ++i) {
    run_on_main([&, i] {
      if (!on_main_thread()) all_on_main = false;
      log.add(i);
    });
  }
  Result<int> early = query_on_main<int>([] { return 1; }, 20ms);
  EXPECT_FALSE(early.has_value());
  EXPECT_EQ(log.size(), 0u);  // nothing ran on this thread or anywhere else

  MainLoop loop;
  run_on_main([&] { log.add(3); });
  ASSERT_TRUE(eventually([&] { return log.size() == 4; }));
  EXPECT_EQ(log.values, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(all_on_main);
}

TEST(MainThreadTest, OnlyTheFirstInstallationCounts) {
  MainLoop loop;
  EXPECT_FALSE(install_main_thread([] {}));
  EXPECT_FALSE(on_main_thread());
  std::atomic<bool> ran = false;
  run_on_main([&] { ran = on_main_thread() && std::this_thread::get_id() == loop.id(); });
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
}

}  // namespace
}  // namespace murmurpad::runtime

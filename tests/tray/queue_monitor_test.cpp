// The transcription-queue monitor on a fake clock: when it takes the transcribing state off the
// tray, what starts its count afresh, that it sleeps without a timer while nothing is processing,
// and that it ends at once when told to stop.
#include "tray/queue_monitor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::tray {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;

asio::awaitable<bool> answer(bool value) {
  co_return value;
}

struct QueueMonitorTest : ::testing::Test {
  runtime::FakeClock clock;
  runtime::Clock::SteadyTime start = clock.now();
  std::atomic<bool> running{true};
  std::atomic<bool> exiting{false};
  runtime::Notify wake;
  std::mutex mutex;
  // What the queue and the pool answer at each check (the last entry holds after the script).
  std::vector<bool> pending_script{false};
  std::vector<bool> processing_script{false};
  // Answers of the pool's second look within a check, when the monitor takes one.
  std::vector<bool> second_looks;
  int checks = 0;
  int looks_this_check = 0;
  std::vector<long> releases_ms;
  std::vector<long> shows_ms;

  long now_ms() {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
  }
  static bool at(const std::vector<bool>& script, int check) {
    return script.at(std::min<std::size_t>(static_cast<std::size_t>(check - 1), script.size() - 1));
  }
  int checks_so_far() {
    std::lock_guard lock(mutex);
    return checks;
  }
  bool pending_now() {
    std::lock_guard lock(mutex);
    ++checks;
    looks_this_check = 0;
    return at(pending_script, checks);
  }
  bool processing_now() {
    std::lock_guard lock(mutex);
    if (looks_this_check++ > 0 && !second_looks.empty()) {
      const bool next = second_looks.front();
      second_looks.erase(second_looks.begin());
      return next;
    }
    return at(processing_script, checks);
  }

  runtime::JoinHandle<void> start_monitor() {
    QueueMonitorOptions options{
        .clock = &clock,
        .running = &running,
        .exiting = [this] { return exiting.load(); },
        .wake = &wake,
        .has_pending_transcription_tasks = [this] { return answer(pending_now()); },
        .any_processing = [this] { return processing_now(); },
        .show_transcribing =
            [this] {
              std::lock_guard lock(mutex);
              shows_ms.push_back(now_ms());
            },
        .release_transcribing =
            [this] {
              std::lock_guard lock(mutex);
              releases_ms.push_back(now_ms());
            }};
    return runtime::spawn(runtime::global().executor(),
                          run_transcription_queue_monitor(std::move(options)));
  }

  // Lets `total` of fake time pass in steps, each once the monitor sleeps again.
  void run_for(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    for (auto passed = 0ms; passed < total; passed += step) {
      ASSERT_TRUE(clock.wait_for_sleepers(1));
      clock.advance(step);
    }
    ASSERT_TRUE(clock.wait_for_sleepers(1));
  }

  // Moves the fake time on to the check numbered `check` (one a second from the start), which
  // finds nothing processing, and waits until the monitor holds no timer after it.
  void run_into_dormancy(int check) {
    run_for(std::chrono::milliseconds(1000 * check - 100));
    clock.advance(100ms);
    EXPECT_TRUE(eventually([&] { return checks_so_far() == check && clock.sleepers() == 0; }));
  }

  void stop(runtime::JoinHandle<void>& monitor) {
    running = false;
    wake.notify_one();
    EXPECT_TRUE(eventually([&] { return monitor.is_finished(); }));
  }
};

struct ReleaseCase {
  std::string name;
  std::vector<bool> pending;
  std::vector<bool> processing;
  std::chrono::milliseconds step;
  std::chrono::milliseconds run;
  int checks;
  std::vector<long> releases_ms;
};

TEST_F(QueueMonitorTest, ReleasesTranscribingAfterTwoAndAHalfSecondsOfProcessingWithAnEmptyQueue) {
  const std::vector<ReleaseCase> cases = {
      // Seen at 1 s; the checks at 2 and 3 s are too early, 4 s releases and the count restarts.
      {"processing with an empty queue", {false}, {true}, 100ms, 8000ms, 8, {4000, 8000}},
      // Checks 1.4 s apart: 2.8 s after the first sight is enough.
      {"late checks", {false}, {true}, 700ms, 5600ms, 4, {4200}},
      {"queued work at the second check restarts the count",
       {false, true, false},
       {true},
       100ms,
       8000ms,
       8,
       {6000}},
      {"queued work with a processing session", {true}, {true}, 100ms, 5000ms, 5, {}},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      pending_script = c.pending;
      processing_script = c.processing;
      checks = 0;
      releases_ms.clear();
      start = clock.now();
    }
    running = true;
    runtime::JoinHandle<void> monitor = start_monitor();
    run_for(c.run, c.step);
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(releases_ms, c.releases_ms);
      EXPECT_EQ(checks, c.checks) << "the queue is asked at most once a second";
      EXPECT_TRUE(shows_ms.empty());
    }
    stop(monitor);
  }
}

TEST_F(QueueMonitorTest, WithNothingProcessingItSleepsUntilASessionChanges) {
  // Processing at the first check, over at the second, processing again after the wake.
  processing_script = {true, false, true};
  runtime::JoinHandle<void> monitor = start_monitor();
  run_into_dormancy(2);
  EXPECT_EQ(checks_so_far(), 2);
  clock.advance(10s);
  EXPECT_EQ(clock.sleepers(), 0U) << "no timer while nothing is processing";
  EXPECT_EQ(checks_so_far(), 2);

  // A session became processing: the count starts at the check a second after the wake.
  const long woken_ms = now_ms();
  wake.notify_one();
  run_for(4000ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(checks, 6);
    EXPECT_EQ(releases_ms, (std::vector<long>{woken_ms + 4000}));
  }
  stop(monitor);
}

TEST_F(QueueMonitorTest, ASessionThatBecameProcessingWhileWorkWasQueuedShowsTranscribing) {
  pending_script = {true};
  processing_script = {false};
  // Neither look of the first check sees a processing session; the second check's second does.
  second_looks = {false, true};
  runtime::JoinHandle<void> monitor = start_monitor();
  run_into_dormancy(1);
  wake.notify_one();
  run_for(1000ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(shows_ms, (std::vector<long>{2000}));
    EXPECT_TRUE(releases_ms.empty());
  }
  stop(monitor);
}

TEST_F(QueueMonitorTest, EndsAtOnceWhenStoppedWhetherWaitingForACheckOrAWake) {
  for (const bool dormant : {false, true}) {
    for (const bool by_exit : {false, true}) {
      SCOPED_TRACE(std::string(dormant ? "asleep until woken" : "in the middle of its interval") +
                   (by_exit ? ", the application exits" : ", the running flag is cleared"));
      {
        std::lock_guard lock(mutex);
        processing_script = {!dormant};
        checks = 0;
      }
      running = true;
      exiting = false;
      runtime::JoinHandle<void> monitor = start_monitor();
      if (dormant) {
        run_into_dormancy(1);
      } else {
        run_for(1500ms);
      }
      const int checks_before = checks_so_far();
      if (by_exit) {
        exiting = true;
      } else {
        running = false;
      }
      wake.notify_one();
      EXPECT_TRUE(eventually([&] { return monitor.is_finished(); }));
      EXPECT_EQ(clock.sleepers(), 0U);
      EXPECT_EQ(checks_so_far(), checks_before) << "a stopped monitor asks the queue no more";
    }
  }
}

}  // namespace
}  // namespace murmurpad::tray

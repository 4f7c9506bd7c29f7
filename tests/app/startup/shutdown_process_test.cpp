/*
 * Checks the two parts of leaving the application: a wait of limited length for the transcription
 * shutdown, and the exit steps run one after another. The work is handed in as callables, so the
 * tests use coroutines that sleep or fail and lambdas that note their names. Outcomes are read
 * from the captured log, and the elapsed time shows that slow work does not hold the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/startup/exit_sequence.hpp"
#include "host/app_exiting.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::app {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The flag is shared and passed by value because the coroutine may still be running when the test
// that started it has returned; its frame then keeps the flag alive.
asio::awaitable<Result<>> slow_shutdown(milliseconds duration,
                                        std::shared_ptr<std::atomic<bool>> done) {
  co_await runtime::sleep_for(duration);
  done->store(true);
  co_return Result<>();
}

asio::awaitable<Result<>> failing_shutdown() {
  co_return fail("Failed to acquire lock: busy");
}

TEST(TranscriptionShutdown, AnOverdueShutdownIsLeftRunningAfterTheLimit) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  log::ScopedCapture capture;
  const auto start = steady_clock::now();
  await_transcription_shutdown([done] { return slow_shutdown(milliseconds(2000), done); },
                               milliseconds(200));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(200));
  // The bound lies between the limit of 200 ms and the 2000 ms the shutdown takes: a slow machine
  // has room, yet a wait for the whole shutdown would fail.
  EXPECT_LT(waited, milliseconds(1500));
  EXPECT_FALSE(done->load());
  EXPECT_TRUE(
      capture.contains(log::Level::warn, "⏱️ Transcription shutdown timed out after 0.2s"));
}

TEST(TranscriptionShutdown, EachOutcomeHasItsLine) {
  log::ScopedCapture capture;
  auto done = std::make_shared<std::atomic<bool>>(false);
  // 10 ms of work against a limit of 3000 ms ends in the success line; the failing one below ends
  // at once, and its error text is appended to the log line.
  await_transcription_shutdown([done] { return slow_shutdown(milliseconds(10), done); },
                               milliseconds(3000));
  await_transcription_shutdown([] { return failing_shutdown(); }, milliseconds(3000));
  EXPECT_TRUE(done->load());
  EXPECT_TRUE(capture.contains(log::Level::info, "✅ Transcription system shutdown complete"));
  EXPECT_TRUE(capture.contains(
      log::Level::error,
      "⚠️ Failed to shutdown transcription system: Failed to acquire lock: busy"));
}

TEST(ExitSequence, RunsTheStepsInOrderAndSetsTheExitingFlag) {
  std::vector<std::string> order;
  // The name is copied into the inner lambda, as the parameter is gone once step returns. The list
  // is held by reference and outlives the sequence.
  auto step = [&order](std::string name) { return [&order, name] { order.push_back(name); }; };
  ExitSteps steps{
      .stop_queue_monitor = step("queue monitor"),
      .reset_tray_state = step("tray"),
      .stop_device_monitor = step("device monitor"),
      .stop_screen_monitor = step("screen monitor"),
      .unregister_all_shortcuts = step("shortcuts"),
      .shutdown_transcription = [&order]() -> asio::awaitable<Result<>> {
        order.push_back("transcription");
        co_return Result<>();
      },
      .keep_unfinished_transcriptions = step("unfinished transcriptions"),
      .release_persistent_stream = step("stream"),
      .restore_own_mute = [&order]() -> Result<> {
        // The step notes itself before it fails, so the list shows that it ran. Its failure
        // becomes a warning, and the closing line is still logged.
        order.push_back("mute");
        return fail("sink gone");
      },
  };
  log::ScopedCapture capture;
  // The flag lies outside the steps, so this holds only while nothing earlier in the process has
  // left it set.
  EXPECT_FALSE(host::app_exiting());
  run_exit_sequence(steps);
  EXPECT_TRUE(host::app_exiting());
  EXPECT_EQ(order, (std::vector<std::string>{"queue monitor", "tray", "device monitor",
                                             "screen monitor", "shortcuts", "transcription",
                                             "unfinished transcriptions", "stream", "mute"}));
  EXPECT_TRUE(
      capture.contains(log::Level::warn, "[MuteGuard] failed to unmute during cleanup: sink gone"));
  EXPECT_TRUE(capture.contains(log::Level::info, "✅ 静音守卫已清理"));
}

TEST(ExitSequence, AHungMuteRestoreDoesNotHoldTheExit) {
  // The other steps stay as ExitSteps sets them up, so the sequence also has to run with only this
  // one supplied.
  ExitSteps steps;
  steps.restore_own_mute = []() -> Result<> {
    // Sleeps 3 s against the 1 s named in the warning; the 2.5 s bound below tells the two apart.
    // The lambda captures nothing, so it can run on after the test without touching its locals.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return {};
  };
  log::ScopedCapture capture;
  const auto start = steady_clock::now();
  run_exit_sequence(steps);
  EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "[MuteGuard] failed to unmute during cleanup: no answer within 1s"));
}

}  // namespace
}  // namespace murmurpad::app

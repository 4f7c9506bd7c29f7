// The retry routine on scripted attempts: which failures are tried again, how long it waits,
// and what the log says about it.
#include "providers/retry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "log/log.hpp"
#include "support/run_io.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using Outcome = std::expected<std::string, std::string>;

// Remembers every wait and returns at once.
class RecordingClock final : public runtime::Clock {
 public:
  SteadyTime now() const override { return {}; }
  SystemTime system_now() const override { return {}; }
  // Finishes without suspending, so tests take no real time while the requested delays can still
  // be compared exactly.
  boost::asio::awaitable<void> sleep_for(Duration duration) override {
    waits.push_back(duration);
    co_return;
  }
  std::vector<Duration> waits;
};

// The outcomes are the input, one per attempt; the indexes are filled in during the run and show
// which attempts were made.
struct Script {
  std::vector<Outcome> outcomes{};
  std::vector<std::uint32_t> indexes{};
};

// The outcome is picked by the number of calls so far, not by the index passed in, so a wrong
// index shows up in the record instead of changing the script. An attempt beyond the script throws
// from at(). The script is held by pointer and must outlive the run.
std::function<boost::asio::awaitable<Outcome>(std::uint32_t)> scripted(Script* script) {
  return [script](std::uint32_t index) -> boost::asio::awaitable<Outcome> {
    script->indexes.push_back(index);
    co_return script->outcomes.at(script->indexes.size() - 1);
  };
}

Outcome run_volcano(Script* script, RecordingClock* clock) {
  return murmurpad::testing::run_io(retry_with_backoff<std::string, std::string>(
      volcano_retry_policy(), [](const std::string& e) { return is_retryable_error_message(e); },
      [](const std::string& e) { return e; }, scripted(script), *clock));
}

std::vector<std::string> retry_lines(const log::ScopedCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) {
    if (record.message.starts_with("⏳ [")) lines.push_back(record.message);
  }
  return lines;
}

TEST(RetryWithBackoff, RetryableFailuresRunThreeAttemptsAtOnce) {
  log::ScopedCapture capture;
  RecordingClock clock;
  Script script{{std::unexpected("请求超时 1"), std::unexpected("请求超时 2"),
                 std::unexpected("请求超时 3")}};
  const Outcome result = run_volcano(&script, &clock);
  EXPECT_EQ(result.error(), "请求超时 3");
  EXPECT_EQ(script.indexes, (std::vector<std::uint32_t>{0, 1, 2}));
  // Three attempts have two waits between them: nothing is slept after the last failure. The zero
  // delays come from the policy, and the log prints them as "0.00ns".
  EXPECT_EQ(clock.waits, (std::vector<runtime::Clock::Duration>{0ns, 0ns}));
  EXPECT_EQ(retry_lines(capture),
            (std::vector<std::string>{
                "⏳ [VOLCANO ENGINE] Attempt 1 failed, retrying in 0.00ns: 请求超时 1",
                "⏳ [VOLCANO ENGINE] Attempt 2 failed, retrying in 0.00ns: 请求超时 2"}));
}

TEST(RetryWithBackoff, StopsAtASuccessOrAFailureThatIsNotPassing) {
  {
    RecordingClock clock;
    Script script{{std::unexpected("连接失败"), Outcome("text")}};
    EXPECT_EQ(run_volcano(&script, &clock), Outcome("text"));
    EXPECT_EQ(script.indexes.size(), 2u);
  }
  {
    log::ScopedCapture capture;
    RecordingClock clock;
    // An empty audio file would fail the same way again, so this message ends the run after one
    // attempt, with no retry line.
    Script script{{std::unexpected("音频文件为空，请提供有效的音频文件。")}};
    EXPECT_EQ(run_volcano(&script, &clock).error(), "音频文件为空，请提供有效的音频文件。");
    EXPECT_EQ(script.indexes.size(), 1u);
    EXPECT_TRUE(retry_lines(capture).empty());
  }
}

TEST(RetryWithBackoff, ALongErrorIsCutInTheLineButWholeInTheResult) {
  log::ScopedCapture capture;
  RecordingClock clock;
  const std::string long_error = "服务器" + std::string(600, 'x');
  Script script{{std::unexpected(long_error), Outcome("ok")}};
  EXPECT_EQ(run_volcano(&script, &clock), Outcome("ok"));
  const auto lines = retry_lines(capture);
  ASSERT_EQ(lines.size(), 1u);
  // The three Chinese characters take 9 bytes, so a cut at 500 bytes leaves 491 of the 600 x's
  // before the dots.
  EXPECT_TRUE(lines[0].ends_with(std::string(491, 'x') + "...")) << lines[0];

  Script failing{{std::unexpected(long_error), std::unexpected(long_error),
                  std::unexpected(long_error)}};
  // Shortening applies to the log line alone; the caller gets the last error in full.
  EXPECT_EQ(run_volcano(&failing, &clock).error(), long_error);
}

TEST(RetryWithBackoff, GrowingWaitsSpreadByTheRandomSourceAndCapped) {
  log::ScopedCapture capture;
  RecordingClock clock;
  RetryPolicy policy;
  policy.name = "UPLOAD";
  policy.max_attempts = 4;
  policy.initial_delay = 500ms;
  policy.max_delay = 1500ms;
  policy.jitter = 0.5;
  // A draw of 0 means the full spread downwards, 0.5 none, and close to 1 the full spread upwards.
  // There is one draw per wait, and a fourth would throw from at().
  std::vector<double> draws = {0.0, 0.5, 0.999999};
  std::size_t next = 0;
  Script script{{std::unexpected("a"), std::unexpected("b"), std::unexpected("c"),
                 std::unexpected("d")}};
  const Outcome result = murmurpad::testing::run_io(retry_with_backoff<std::string, std::string>(
      policy, [](const std::string&) { return true; }, [](const std::string& e) { return e; },
      scripted(&script), clock, [&] { return draws.at(next++); }));
  EXPECT_EQ(result.error(), "d");
  ASSERT_EQ(clock.waits.size(), 3u);
  // 500 ms at -50 %, 1 s unspread, then the 1.5 s cap at almost +50 %.
  EXPECT_EQ(clock.waits[0], 250ms);
  EXPECT_EQ(clock.waits[1], 1000ms);
  // The third delay doubles to 2 s, is capped at 1.5 s and only then spread: 1.5 × 1.5 = 2.25 s. A
  // wait can therefore exceed max_delay. The tolerance covers the draw being slightly below 1.
  EXPECT_NEAR(std::chrono::duration<double>(clock.waits[2]).count(), 2.25, 1e-5);
  EXPECT_EQ(retry_lines(capture).at(1), "⏳ [UPLOAD] Attempt 2 failed, retrying in 1.00s: b");
}

TEST(RetryWithBackoff, RetryWordsArePlainSubstrings) {
  // Matching looks for fragments anywhere in the text, so even "code 1500000" qualifies because of
  // the digits inside it.
  for (const char* text : {"网络请求失败", "连接", "请求超时", "服务器内部错误", "服务暂时不可用",
                           "火山引擎API错误 [50000099]: x", "code 1500000"}) {
    EXPECT_TRUE(is_retryable_error_message(text)) << text;
  }
  // "5000" is too short to contain the numeric fragment, the English wording is not among the
  // words, and a rate limit is deliberately left out of the retryable failures here.
  for (const char* text : {"", "Network error", "请求频率超限，请稍后再试。", "5000"}) {
    EXPECT_FALSE(is_retryable_error_message(text)) << text;
  }
}

}  // namespace
}  // namespace murmurpad::providers

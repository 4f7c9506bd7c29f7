// The pieces of the DashScope upload that need no server: the retries' delays and budget, the
// upload file name, the content type and the error texts.
#include <gtest/gtest.h>

#include "providers/dashscope_upload.hpp"

#include <expected>
#include <variant>
#include <vector>

#include "support/run_io.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Time passes only in the waits and in the attempts' own scripted durations.
class AdvancingClock final : public runtime::Clock {
 public:
  SteadyTime now() const override { return now_; }
  SystemTime system_now() const override { return {}; }
  boost::asio::awaitable<void> sleep_for(Duration duration) override {
    waits.push_back(duration);
    now_ += duration;
    co_return;
  }
  void pass(Duration duration) { now_ += duration; }
  std::vector<Duration> waits;

 private:
  SteadyTime now_ = SteadyTime() + 1h;
};

struct UploadRun {
  std::vector<runtime::Clock::Duration> waits;
  std::uint32_t attempts = 0;
};

// An attempt that fails with a retryable 503; the first one takes `first`.
boost::asio::awaitable<std::expected<std::monostate, DashScopeUploadError>> failing_upload(
    std::uint32_t index, AdvancingClock* clock, runtime::Clock::Duration first,
    std::uint32_t* attempts) {
  if (index == 0) clock->pass(first);
  ++*attempts;
  co_return std::unexpected(
      DashScopeUploadError{DashScopeUploadError::Kind::Status, "", false, 503});
}

UploadRun run_failing_uploads(double draw, runtime::Clock::Duration first = 0ns) {
  AdvancingClock clock;
  UploadRun run;
  auto attempt = [&](std::uint32_t index) {
    return failing_upload(index, &clock, first, &run.attempts);
  };
  const auto outcome = murmurpad::testing::run_io(
      retry_with_backoff<std::monostate, DashScopeUploadError>(
          dashscope_upload_retry_policy(),
          [](const DashScopeUploadError& error) { return error.should_retry(); },
          upload_error_display, attempt, clock, [draw] { return draw; }));
  EXPECT_FALSE(outcome);
  run.waits = clock.waits;
  return run;
}

TEST(DashScopeUploadRetries, DelaysDoubleToThirtySecondsWithinTheSpreadAndStopAtTheBudget) {
  const nanoseconds intervals[] = {500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (double draw : {0.0, 0.999999}) {
    const UploadRun run = run_failing_uploads(draw);
    ASSERT_GT(run.waits.size(), std::size(intervals));
    for (std::size_t i = 0; i < std::size(intervals); ++i) {
      EXPECT_GE(run.waits[i], intervals[i] / 2);
      EXPECT_LE(run.waits[i], intervals[i] + intervals[i] / 2);
      if (draw == 0.0) {
        EXPECT_EQ(run.waits[i], intervals[i] / 2);
      }
    }
    // Waits stop where the next one would end past 900 s from the first attempt.
    nanoseconds total{};
    for (const auto wait : run.waits) total += wait;
    EXPECT_LE(total, 900s);
    EXPECT_GT(total + run.waits.back(), 900s - 30s);
    EXPECT_EQ(run.attempts, run.waits.size() + 1);
  }
  // 899.8 s taken by the first attempt: a 0.25 s wait would end beyond the budget.
  EXPECT_EQ(run_failing_uploads(0.0, 899800ms).attempts, 1u);
  // 899.7 s: one more attempt after 0.25 s, then the next wait no longer fits.
  const UploadRun in_time = run_failing_uploads(0.0, 899700ms);
  EXPECT_EQ(in_time.waits, (std::vector<runtime::Clock::Duration>{250ms}));
  EXPECT_EQ(in_time.attempts, 2u);
}

TEST(DashScopeUpload, FileNamesContentTypesAndErrorTexts) {
  EXPECT_EQ(dashscope_upload_file_name("/rec/my note 2.wav"), "my_note_2.wav");
  EXPECT_EQ(dashscope_upload_file_name("/rec/.."), "recording.wav");
  EXPECT_EQ(media_type_for_path("/rec/a.WAV"), "audio/wav");
  EXPECT_EQ(media_type_for_path("/rec/a.mp3"), "audio/mpeg");
  EXPECT_EQ(media_type_for_path("/rec/noext"), "application/octet-stream");
  EXPECT_EQ(media_type_for_path("/rec/a.xyz"), "application/octet-stream");

  using Kind = DashScopeUploadError::Kind;
  const DashScopeUploadError status{Kind::Status, "body", false, 413};
  EXPECT_EQ(upload_error_display(status),
            "DashScope audio upload failed (413 Payload Too Large): body");
  EXPECT_FALSE(status.should_retry());
  EXPECT_TRUE((DashScopeUploadError{Kind::Status, "", false, 599}).should_retry());
  EXPECT_TRUE((DashScopeUploadError{Kind::Status, "", false, 408}).should_retry());
  const DashScopeUploadError network{Kind::Network, "Failed to upload audio to DashScope: x", true};
  EXPECT_EQ(upload_error_display(network), "Failed to upload audio to DashScope: x");
  EXPECT_TRUE(network.should_retry());
  EXPECT_FALSE((DashScopeUploadError{Kind::Request, "r", true}).should_retry());
  EXPECT_EQ(upload_policy_missing_data_message(std::nullopt),
            "Qwen upload policy response missing data");
}

}  // namespace
}  // namespace murmurpad::providers

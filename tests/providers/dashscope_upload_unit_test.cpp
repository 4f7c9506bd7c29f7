// The pieces of the DashScope upload that need no server: the backoff's delays and budget, the
// upload file name, the content type and the error texts.
#include <gtest/gtest.h>

#include "providers/dashscope_upload.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(UploadBackoff, DelaysDoubleToThirtySecondsWithinTheSpreadAndStopAtTheBudget) {
  const auto start = runtime::Clock::SteadyTime() + 1h;
  const nanoseconds intervals[] = {500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (double fraction : {0.0, 0.999999}) {
    UploadBackoff backoff(start);
    for (const auto interval : intervals) {
      const auto delay = backoff.next(start, fraction);
      ASSERT_TRUE(delay);
      EXPECT_GE(*delay, interval / 2);
      EXPECT_LE(*delay, interval + interval / 2 + 1ns);
      if (fraction == 0.0) {
        EXPECT_EQ(*delay, interval / 2);
      }
    }
  }
  UploadBackoff late(start);
  EXPECT_EQ(late.next(start + 900s + 1ns, 0.0), std::nullopt);
  UploadBackoff near_end(start);
  // 899.8 s passed: a drawn 0.25 s would end beyond the 900 s budget.
  EXPECT_EQ(near_end.next(start + 899800ms, 0.0), std::nullopt);
  UploadBackoff in_time(start);
  EXPECT_EQ(in_time.next(start + 899700ms, 0.0), nanoseconds(250ms));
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

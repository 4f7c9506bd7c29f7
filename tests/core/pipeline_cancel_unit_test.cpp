// Per-dictation cancel states: one dictation's cancel never reaches another's work.
#include <gtest/gtest.h>

#include <string>

#include "core/pipeline_cancel.hpp"

namespace murmurpad::core {
namespace {

const CancelScope kA = SessionId("aaaaaaaa-0000-4000-8000-000000000001");
const CancelScope kB = SessionId("bbbbbbbb-0000-4000-8000-000000000002");
// Work without a session has a cancel state of its own, apart from that of every session.
const CancelScope kSessionless = std::nullopt;

TEST(PipelineCancel, EachScopeMovesOnItsOwn) {
  // A scope that nobody has touched reads as not cancelled.
  EXPECT_EQ(pipeline_cancel_state(kA), PipelineCancel::None);
  request_hard_cancel(kA);
  EXPECT_TRUE(pipeline_cancelled(kA));
  EXPECT_FALSE(pipeline_cancelled(kB));
  EXPECT_FALSE(pipeline_cancelled(kSessionless));

  // A later start of another dictation leaves the cancelled one hard.
  reset_pipeline_cancel(kB);
  EXPECT_EQ(pipeline_cancel_state(kA), PipelineCancel::Hard);

  EXPECT_TRUE(request_soft_cancel(kSessionless));
  EXPECT_FALSE(pipeline_cancelled(kB));
  reset_pipeline_cancel(kSessionless);
  EXPECT_FALSE(pipeline_cancelled(kSessionless));
}

TEST(PipelineCancel, SoftAndHardFollowTheirOrder) {
  struct Case {
    const char* name;
    // The steps take the scope as an argument and capture nothing, so the same row can run for a
    // session and for sessionless work.
    void (*steps)(const CancelScope&);
    PipelineCancel expected;
  };
  const Case cases[] = {
      {"soft", [](const CancelScope& s) { request_soft_cancel(s); }, PipelineCancel::Soft},
      {"soft then hard",
       [](const CancelScope& s) {
         request_soft_cancel(s);
         request_hard_cancel(s);
       },
       PipelineCancel::Hard},
      {"hard then soft",
       [](const CancelScope& s) {
         request_hard_cancel(s);
         // A soft request returns false when a hard cancel is already in place, and it does not
         // weaken it.
         EXPECT_FALSE(request_soft_cancel(s));
       },
       PipelineCancel::Hard},
      {"soft cleared",
       [](const CancelScope& s) {
         request_soft_cancel(s);
         clear_soft_cancel(s);
       },
       PipelineCancel::None},
      {"hard survives the soft clear",
       [](const CancelScope& s) {
         request_hard_cancel(s);
         clear_soft_cancel(s);
       },
       PipelineCancel::Hard},
      {"reset",
       [](const CancelScope& s) {
         request_hard_cancel(s);
         reset_pipeline_cancel(s);
       },
       PipelineCancel::None},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each row a new session id, "case-0" for the first row and "case-5" for the
    // last. The sessionless scope is the same one in every row.
    for (const CancelScope& scope :
         {CancelScope(SessionId("case-" + std::to_string(n++))), kSessionless}) {
      // Without this reset, the sessionless scope would start with the state the previous row
      // left, such as a hard cancel that a soft request cannot change.
      reset_pipeline_cancel(scope);
      c.steps(scope);
      EXPECT_EQ(pipeline_cancel_state(scope), c.expected) << c.name;
    }
  }
}

TEST(PipelineCancel, TheOldestSessionIsForgottenOnceTooManyAreRemembered) {
  request_hard_cancel(SessionId("first"));
  // Counting starts at 1 because "first" already takes one place. With a limit of 4, for example,
  // the loop would add "later-1" to "later-3" and fill the memory exactly.
  for (std::size_t i = 1; i < kRememberedCancelSessions; ++i) {
    request_hard_cancel(SessionId("later-" + std::to_string(i)));
  }
  EXPECT_TRUE(pipeline_cancelled(SessionId("first")));
  // One session over the limit pushes out the oldest and leaves "later-1". Having just asked about
  // "first" does not make it count as recent.
  request_hard_cancel(SessionId("one more"));
  EXPECT_FALSE(pipeline_cancelled(SessionId("first")));
  EXPECT_TRUE(pipeline_cancelled(SessionId("later-1")));
}

}  // namespace
}  // namespace murmurpad::core

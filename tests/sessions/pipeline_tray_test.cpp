// The tray after a session's output, as the result pipeline asks for it: back to idle at once
// when nothing records or transcribes, else a second look 700 ms later.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/fake_clock.hpp"
#include "session_fixture.hpp"
#include "sessions/pipeline_neighbour.hpp"

namespace murmurpad::sessions {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;

struct TrayAfterOutput : testing::SessionFixture {
  runtime::FakeClock clock;
  Env env = make_env(clock, core::create_app_state(nullptr));
  pipeline::PipelineHooks hooks = pipeline_hooks(env);

  // A second look that was scheduled has run to its end before the fixture goes.
  void TearDown() override {
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
    std::this_thread::sleep_for(20ms);
  }

  void finish(const core::SessionId& id) {
    SessionRef session = pool.find_session_by_id(id);
    pool.processing_complete(id, session->generation());
    ASSERT_EQ(session->state(), SessionState::Idle);
  }
};

TEST_F(TrayAfterOutput, GoesIdleAtOnceWhenNothingRecordsOrTranscribes) {
  env->tray->force_tray_state(TrayState::Transcribing);
  hooks.update_tray_after_output();
  EXPECT_EQ(env->tray->tray_state(), TrayState::Ready);
  EXPECT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
}

TEST_F(TrayAfterOutput, LooksAgainAfter700msAndThenGoesIdleIfTheRecordingEnded) {
  const core::SessionId id = *pool.start_recording("test");
  env->tray->force_tray_state(TrayState::Recording);
  hooks.update_tray_after_output();
  EXPECT_EQ(env->tray->tray_state(), TrayState::Recording);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));

  ASSERT_TRUE(pool.stop_recording());
  finish(id);
  clock.advance(699ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(env->tray->tray_state(), TrayState::Recording);
  clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return env->tray->tray_state() == TrayState::Ready; }));
}

TEST_F(TrayAfterOutput, TheSecondLookLeavesTheStateOfARecordingThatGoesOn) {
  (void)pool.start_recording("test");
  env->tray->force_tray_state(TrayState::Recording);
  hooks.update_tray_after_output();
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(700ms);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(env->tray->tray_state(), TrayState::Recording);
}

// A transcription outside the pool (a manual re-transcription, a spin the tray still shows)
// keeps the tray transcribing, at once and at the second look.
TEST_F(TrayAfterOutput, ATranscriptionOutsideThePoolKeepsTheTrayTranscribing) {
  auto& tray = dynamic_cast<testing::MemoryTray&>(*env->tray);
  struct Case {
    const char* name;
    bool manual;
    bool flag;
  };
  for (const Case& c :
       {Case{"manual re-transcription", true, false}, Case{"transcribing flag", false, true}}) {
    SCOPED_TRACE(c.name);
    if (c.manual) tray.begin_manual_transcription();
    tray.transcribing_flag = c.flag;
    env->tray->force_tray_state(TrayState::Transcribing);
    hooks.update_tray_after_output();
    EXPECT_EQ(env->tray->tray_state(), TrayState::Transcribing);
    ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
    clock.advance(700ms);
    ASSERT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(env->tray->tray_state(), TrayState::Transcribing);
    EXPECT_EQ(tray.idle_icons, 0);
    if (c.manual) tray.end_manual_transcription();
    tray.transcribing_flag = false;
  }
  // Once it is over, the next output brings the tray back to idle.
  env->tray->force_tray_state(TrayState::Transcribing);
  hooks.update_tray_after_output();
  EXPECT_EQ(env->tray->tray_state(), TrayState::Ready);
}

TEST_F(TrayAfterOutput, AnIdleTrayNeedsNoSecondLookAndGetsItsIdleIconDrawnAgain) {
  auto& tray = dynamic_cast<testing::MemoryTray&>(*env->tray);
  hooks.update_tray_after_output();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock.sleepers(), 0U);
  EXPECT_EQ(env->tray->tray_state(), TrayState::Ready);
  EXPECT_EQ(tray.idle_icons, 1);

  // The icon of a recording that goes on is left to it.
  (void)pool.start_recording("test");
  env->tray->force_tray_state(TrayState::Ready);
  hooks.update_tray_after_output();
  EXPECT_EQ(tray.idle_icons, 1);
}

// The bubble page learns of a rejected polish from "bubble-polish-rejected" alone.
TEST_F(TrayAfterOutput, ARejectedPolishIsRecordedInThePhaseWithoutAPhaseEvent) {
  const std::size_t before = events.named("bubble-phase").size();
  hooks.set_bubble_phase(BubblePhase::PolishRejected);
  EXPECT_EQ(env->bubble->phase(), BubblePhase::PolishRejected);
  EXPECT_EQ(hooks.bubble_phase(), BubblePhase::PolishRejected);
  EXPECT_EQ(events.named("bubble-phase").size(), before);
}

}  // namespace
}  // namespace murmurpad::sessions

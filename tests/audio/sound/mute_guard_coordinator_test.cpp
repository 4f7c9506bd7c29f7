/*
 * Runs the stop stage, restore_audio_and_beep(), against a real MuteGuard over the fake output.
 * Its first flag asks for the unmute, which announces audio-unmuted and then waits for a
 * notification or a time limit; its second asks for the processing cue. One test adds a
 * MuteReferenceCounter on the same guard, to show that stage and session end together unmute once.
 * Elapsed time is read from the fake clock, and events from a recorder shared by all tests here.
 */
#include "audio/mute_guard_coordinator.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "audio/audio_sinks.hpp"
#include "audio/cue_sounds.hpp"
#include "audio/mute_guard_counter.hpp"
#include "fake_output.hpp"
#include "log/log.hpp"
#include "support/audio_event_recorder.hpp"

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;
using platform::CueSound;

using RecordingEvents = murmurpad::testing::AudioEventRecorder;

// The sink is installed once and then reused, so take() first discards whatever an earlier test
// left in it.
std::shared_ptr<RecordingEvents> recorded_events() {
  static const auto events = [] {
    auto sink = std::make_shared<RecordingEvents>();
    install_audio_event_sink(sink);
    return sink;
  }();
  events->take();
  return events;
}

class StopStageTest : public ::testing::Test {
 protected:
  void SetUp() override { set_beep_sounds_enabled(true); }

  std::shared_ptr<testing::FakeOutput> output_ = testing::fresh_fake_output();
  std::shared_ptr<RecordingEvents> events_ = recorded_events();
  runtime::FakeClock clock_;
  // Must stay below output_ and clock_: members are initialised in declaration order, and this
  // initialiser uses both.
  MuteGuard guard_{[output = output_] { return std::make_unique<testing::FakeAudio>(output); },
                   clock_};
};

TEST_F(StopStageTest, RestoringEmitsAudioUnmutedAndWaitsUpTo200Milliseconds) {
  log::ScopedCapture capture;
  const auto started = clock_.now();
  // Nobody sends the unmute notification here, so the wait runs to its limit: 20 steps of 10 ms.
  // The guard has no holder either, yet the event is still sent.
  auto done = testing::drive(
      clock_, runtime::spawn(restore_audio_and_beep(true, false, "s", guard_, clock_)));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(clock_.now() - started, 200ms);
  EXPECT_TRUE(capture.contains(log::Level::info, "⚠️ 等待取消静音超时"));
  auto events = events_->take();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "audio-unmuted");
  // The fake clock's wall time is 2024-01-01T00:00:00Z.
  EXPECT_EQ(events[0].payload.dump(), R"({"timestamp_ms":1704067200000})");
  EXPECT_TRUE(output_->played().empty());
}

TEST_F(StopStageTest, ACancelsUnmuteNotificationEndsTheWait) {
  log::ScopedCapture capture;
  // The fake clock is never moved in this test, so the 200 ms limit cannot expire and only the
  // notification can finish the stage.
  auto stage = runtime::spawn(restore_audio_and_beep(true, false, "s", guard_, clock_));
  // The notification wakes only a waiter that is already there, as a cancel's would.
  while (!stage.is_finished()) {
    event_coordinator().unmute_completed.notify_waiters();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(stage.wait().has_value());
  EXPECT_TRUE(capture.contains(log::Level::info, "✅ 收到取消静音完成通知"));
}

TEST_F(StopStageTest, TheProcessingCueIsGiven150Milliseconds) {
  const auto started = clock_.now();
  auto done = testing::drive(
      clock_, runtime::spawn(restore_audio_and_beep(false, true, "s", guard_, clock_)), 2);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(clock_.now() - started, 150ms);
  EXPECT_EQ(output_->played(), std::vector{CueSound::Stop});
  // Without the unmute flag nothing is announced.
  EXPECT_TRUE(events_->take().empty());
}

// The stop stage unmutes at once; the session's end then finds nothing left to release.
TEST_F(StopStageTest, TheStopStageAndTheSessionEndUnmuteOnce) {
  MuteGuard& guard = guard_;
  auto recording = std::make_shared<std::atomic<bool>>(true);
  MuteReferenceCounter counter(
      std::make_shared<core::Guarded<bool>>(true),
      MuteCounterHooks{
          .session_recording = [recording](const std::string&,
                                           std::uint64_t) { return recording->load(); },
          .has_active_realtime_session = [] { return false; },
          .short_press_pending = [] { return false; },
      },
      guard, clock_);
  // Takes the guard's hold under "s", the same name the stage releases below.
  ASSERT_TRUE(testing::drive(clock_, std::move(*counter.on_start("s", 1, nullptr))).has_value());
  ASSERT_TRUE(output_->is_muted());

  // The session stops recording before its stop stage runs, while the counter still has its start
  // on the books.
  recording->store(false);
  ASSERT_TRUE(
      testing::drive(clock_, runtime::spawn(restore_audio_and_beep(true, true, "s", guard, clock_)))
          .has_value());
  EXPECT_FALSE(output_->is_muted());
  EXPECT_EQ(guard.ref_count(), 0U);
  // The counter still has an end to process, but the guard's hold is gone, so the counts below
  // stay at one unmute and one event.
  ASSERT_TRUE(testing::drive(clock_, std::move(*counter.on_end("s", nullptr))).has_value());
  EXPECT_FALSE(output_->is_muted());
  EXPECT_EQ(output_->unmute_writes, 1);
  EXPECT_EQ(events_->take().size(), 1U);
}

TEST_F(StopStageTest, AFailedUnmuteIsLoggedAndAnnouncesNothing) {
  // The guard needs a mute of its own first; otherwise there would be no unmute for the output to
  // refuse.
  ASSERT_TRUE(testing::drive(clock_, runtime::spawn(guard_.acquire("s"))).has_value());
  output_->fail_unmute = true;
  log::ScopedCapture capture;
  // The refusal is only logged: the stage itself still completes normally, so a caller cannot tell
  // from its outcome that the output stayed muted.
  ASSERT_TRUE(testing::drive(
                  clock_, runtime::spawn(restore_audio_and_beep(true, false, "s", guard_, clock_)))
                  .has_value());
  EXPECT_TRUE(capture.contains(log::Level::error, "⚠️ 恢复音频失败: unmute refused"));
  EXPECT_TRUE(events_->take().empty());
  EXPECT_TRUE(output_->is_muted());
  output_->fail_unmute = false;
}

}  // namespace
}  // namespace murmurpad::audio

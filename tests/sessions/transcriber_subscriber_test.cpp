// The transcriber subscriber: what it hands to transcription, what it drops as short silence,
// and the time limit of the transcription step on a fake clock.
#include <gtest/gtest.h>

#include <chrono>

#include "input/trigger_model.hpp"
#include "runtime/fake_clock.hpp"
#include "session_fixture.hpp"
#include "sessions/subscribers.hpp"
#include "support/span_fields.hpp"

namespace murmurpad::sessions {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;
using murmurpad::testing::span_field;

struct TranscriberTest : testing::SessionFixture {
  runtime::FakeClock clock;
  Env env = make_env(clock, core::create_app_state(nullptr));

  void SetUp() override { pool.add_subscriber(std::make_shared<TranscriberSubscriber>(env)); }
  // The transcriber's wait on the clock ends before the clock does.
  void TearDown() override {
    EXPECT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
    std::this_thread::sleep_for(20ms);
  }

  // A recording of `samples` at 16 kHz, stopped; answers its id.
  core::SessionId record(const std::vector<float>& samples) {
    const core::SessionId id = *pool.start_recording("test");
    bubble->set_active_bubble_session(id);
    pool.push_session_audio(samples, 16000);
    EXPECT_TRUE(pool.stop_recording());
    return id;
  }
  bool idle(const core::SessionId& id) {
    return pool.find_session_by_id(id)->state() == SessionState::Idle;
  }
};

// Near silence: peak 0.005, RMS about 0.001.
std::vector<float> near_silence(std::size_t count) {
  std::vector<float> samples(count, 0.0F);
  for (std::size_t i = 0; i < count; i += 25) samples[i] = 0.005F;
  return samples;
}

TEST(SkipRule, ShortSilenceIsSkippedUpToOneAndAHalfSeconds) {
  struct Case {
    std::vector<float> samples;
    bool skipped;
  };
  std::vector<float> loud = near_silence(22400);
  loud[100] = 0.01F;
  const std::vector<Case> cases{
      {{}, true},
      {near_silence(22400), true},   // 1.4 s
      {near_silence(24000), false},  // 1.5 s: the comparison is strict
      {loud, false},                 // one sample of 0.01
      {std::vector<float>(8000, 0.003F), false},
  };
  for (const Case& c : cases) EXPECT_EQ(skip_recording(c.samples, 16000), c.skipped);
}

TEST(HoldThreshold, AnyStoredNumberBecomesAWaitTheClockCanAdd) {
  EXPECT_EQ(input::threshold_duration(500), 500ms);
  const runtime::Clock::Duration longest = input::threshold_duration(UINT64_MAX);
  EXPECT_GT(longest, std::chrono::hours(24 * 365));
  EXPECT_LE(longest, runtime::Clock::Duration::max() / 2);
}

TEST_F(TranscriberTest, HandsTheStoppedRecordingToTranscription) {
  log::ScopedCapture capture;
  std::vector<float> speech(32000);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = (i % 40 < 20) ? 0.3F : -0.3F;
  const core::SessionId id = record(speech);
  ASSERT_TRUE(eventually([&] { return transcription->call_count() == 1; }));
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
  std::lock_guard lock(transcription->mutex);
  EXPECT_EQ(transcription->calls[0].id, id);
  EXPECT_EQ(transcription->calls[0].samples, speech);
  EXPECT_EQ(transcription->calls[0].rate, 16000U);
  // The transcription system holds the session until it reports completion.
  EXPECT_FALSE(idle(id));

  // The subscriber's lines and the transcription step each carry a span under the dictation's
  // trace, so one dictation's lines can be told apart from another's: the line written while the
  // end event is delivered carries the delivery, the task's lines its stage.
  const log::SpanRef step = transcription->calls[0].span;
  EXPECT_EQ(span_field(step, "span_name"), "transcribe_audio_data");
  EXPECT_EQ(span_field(step, "session_id"), id);
  ASSERT_TRUE(eventually([&] {
    return capture.contains(log::Level::info, "✅ [Transcriber] Transcription queued successfully");
  }));
  for (const log::Record& record : capture.records()) {
    if (record.target != "murmurpad_speech_shell::modules::pubsub::subscribers::transcriber")
      continue;
    ASSERT_NE(record.span, nullptr) << record.message;
    if (record.message.starts_with("🎤 [Transcriber] Recording ended, starting transcription")) {
      EXPECT_EQ(record.span->name, "event_dispatch");
      EXPECT_EQ(span_field(record.span, "event_type"), "recording.end");
    } else {
      EXPECT_EQ(span_field(record.span, "span_name"), "transcriber_handle_end_event")
          << record.message;
    }
    EXPECT_EQ(span_field(record.span, "session_id"), id) << record.message;
    EXPECT_EQ(record.span->parent, step->parent) << record.message;
  }
}

TEST_F(TranscriberTest, ShortSilenceIsReleasedWithoutTranscription) {
  const core::SessionId id = record(near_silence(22400));
  ASSERT_TRUE(eventually([&] { return idle(id); }));
  EXPECT_EQ(transcription->call_count(), 0U);
  ASSERT_TRUE(eventually([&] { return !bubble->hide_reasons().empty(); }));
  EXPECT_EQ(bubble->hide_reasons(), std::vector<std::string>{"skipped-recording"});
  std::lock_guard lock(pipeline->mutex);
  EXPECT_EQ(pipeline->cancelled_outputs, std::vector<core::SessionId>{id});
}

TEST_F(TranscriberTest, AFailureGoesToTheErrorHandlingWhichReleasesTheSession) {
  transcription->answer = fail("provider refused");
  const core::SessionId id = record(std::vector<float>(32000, 0.2F));
  ASSERT_TRUE(eventually([&] { return idle(id); }));
  EXPECT_EQ(transcription->error_texts(), std::vector<std::string>{"provider refused"});
}

TEST_F(TranscriberTest, ATranscriptionPastFiveMinutesIsAbortedAndReportedAsTimedOut) {
  transcription->hold = true;
  const core::SessionId id = record(std::vector<float>(32000, 0.2F));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(299s);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(transcription->error_texts().empty());
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return !transcription->error_texts().empty(); }));
  EXPECT_EQ(transcription->error_texts(),
            std::vector<std::string>{"Transcription timed out after 300s"});
  EXPECT_TRUE(eventually([&] { return idle(id); }));
}

TEST_F(TranscriberTest, OtherEventsCauseNoWork) {
  const core::SessionId id = *pool.start_recording("test");
  pool.push_session_audio(std::vector<float>(32000, 0.2F), 16000);
  (void)pool.cancel_recording();
  pool.processing_complete(id, 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(transcription->call_count(), 0U);
  EXPECT_TRUE(bubble->hide_reasons().empty());
}

}  // namespace
}  // namespace murmurpad::sessions

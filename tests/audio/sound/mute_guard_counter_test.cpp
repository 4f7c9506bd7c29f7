/*
 * Follows recording sessions through MuteReferenceCounter, which plays the start and stop cues and
 * mutes through a real MuteGuard. Its hooks read a World that the tests change, and its decisions
 * show up in the fake output's cues and write counts. on_start, on_end and on_cancel hand back a
 * task when there are effects to run, and finish() drives that task on the fake clock. The helpers
 * update the World before calling the counter, since the effects ask whether the session is still
 * recording.
 */
#include "audio/mute_guard_counter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "audio/cue_sounds.hpp"
#include "fake_output.hpp"
#include "log/log.hpp"

namespace murmurpad::audio {
namespace {

using platform::CueSound;
using testing::FakeAudio;
using testing::FakeOutput;

// The sessions and the realtime transcription as the counter sees them.
struct World {
  // Guards the set of sessions, which a test may change while a start's effects are still under
  // way.
  std::mutex mutex;
  std::set<std::string> recording;
  bool realtime = false;
  bool short_press = false;

  bool is_recording(const std::string& id) {
    std::lock_guard lock(mutex);
    return recording.contains(id);
  }
  void set_recording(const std::string& id, bool on) {
    std::lock_guard lock(mutex);
    if (on) {
      recording.insert(id);
    } else {
      recording.erase(id);
    }
  }
};

class MuteCounterTest : public ::testing::Test {
 protected:
  void SetUp() override { set_beep_sounds_enabled(true); }

  void start(const std::string& id) {
    // Has to come before on_start: effects that find the session not recording stop without cue or
    // mute.
    world_->set_recording(id, true);
    finish(counter_.on_start(id, 7, nullptr));
  }
  void end(const std::string& id) {
    world_->set_recording(id, false);
    finish(counter_.on_end(id, nullptr));
  }
  void cancel(const std::string& id) {
    world_->set_recording(id, false);
    finish(counter_.on_cancel(id, nullptr));
  }
  void finish(std::optional<runtime::JoinHandle<void>> task) {
    // An empty optional means the counter had nothing to do, as for an end without a start.
    if (!task) return;
    ASSERT_TRUE(testing::drive(clock_, std::move(*task)).has_value());
  }

  std::shared_ptr<FakeOutput> output_ = testing::fresh_fake_output();
  std::shared_ptr<World> world_ = std::make_shared<World>();
  runtime::FakeClock clock_;
  MuteGuard guard_{[output = output_] { return std::make_unique<FakeAudio>(output); }, clock_};
  // Shared with the counter, so a test can switch muting off after the counter has been built.
  core::GuardedSlot<bool> mute_when_dictating_ = std::make_shared<core::Guarded<bool>>(true);
  MuteReferenceCounter counter_{
      mute_when_dictating_,
      MuteCounterHooks{
          .session_recording = [world = world_](const std::string& id,
                                                std::uint64_t) { return world->is_recording(id); },
          .has_active_realtime_session = [world = world_] { return world->realtime; },
          .short_press_pending = [world = world_] { return world->short_press; },
      },
      guard_, clock_};
};

// The count goes 1, 2, 1, 0. Start cue and mute belong to the step from 0 to 1, stop cue and
// unmute to the step from 1 to 0; the steps between change nothing audible.
TEST_F(MuteCounterTest, OverlappingRecordingsCueAndMuteOnlyAtTheOuterEdges) {
  start("a");
  EXPECT_TRUE(output_->is_muted());
  start("b");
  EXPECT_EQ(counter_.count(), 2U);
  end("a");
  EXPECT_TRUE(output_->is_muted());
  EXPECT_EQ(output_->played(), std::vector{CueSound::Start});
  end("b");
  EXPECT_FALSE(output_->is_muted());
  EXPECT_EQ(output_->played(), (std::vector{CueSound::Start, CueSound::Stop}));
  EXPECT_EQ(output_->mute_writes, 1);
  EXPECT_EQ(output_->unmute_writes, 1);
}

TEST_F(MuteCounterTest, AUserMuteSurvivesAnyNumberOfDictations) {
  start("first");
  end("first");
  output_->set_muted_by_user(true);
  log::ScopedCapture capture;
  for (const char* id : {"x", "y", "z"}) {
    start(id);
    end(id);
    // A cancel after the end finds no open session and must not disturb the user's mute.
    cancel(id);
    EXPECT_TRUE(output_->is_muted()) << id;
  }
  // The single unmute is that of the first dictation, before the user muted.
  EXPECT_EQ(output_->unmute_writes, 1);
  EXPECT_FALSE(capture.contains(log::Level::info, "forcing unmute first"));
}

TEST_F(MuteCounterTest, TheGuardsOwnLeftoverMuteIsLiftedBeforeTheStartCue) {
  // A dictation whose unmute failed leaves the guard's mute in place.
  start("a");
  output_->fail_unmute = true;
  end("a");
  ASSERT_TRUE(output_->is_muted());
  output_->fail_unmute = false;

  log::ScopedCapture capture;
  start("b");
  EXPECT_TRUE(capture.contains(
      log::Level::info, "⚠️ [MuteCounter] System was muted before beep, forcing unmute first"));
  // The refused unmute was not counted, so the one write is the forced unmute before the cue. The
  // mutes are one for "a" and one for "b" after its cue.
  EXPECT_EQ(output_->unmute_writes, 1);
  EXPECT_EQ(output_->mute_writes, 2);
  end("b");
  EXPECT_FALSE(output_->is_muted());
}

TEST_F(MuteCounterTest, ARecordingThatEndsDuringTheStartCueIsNotMuted) {
  world_->set_recording("a", true);
  // Calls on_start directly, because start() would run the effects to their end and leave no
  // moment to stop the recording in between.
  auto effects = counter_.on_start("a", 7, nullptr);
  ASSERT_TRUE(effects);
  // The start cue's wait and its time limit.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  world_->set_recording("a", false);
  log::ScopedCapture capture;
  // Time moves only now, so the effects come out of the cue's wait to a session that has already
  // ended.
  finish(std::move(effects));
  EXPECT_TRUE(
      capture.contains(log::Level::info, "⚠️ [MuteCounter] Session a ended before muting"));
  EXPECT_FALSE(output_->is_muted());
  end("a");
  EXPECT_EQ(output_->mute_writes + output_->unmute_writes, 0);
}

TEST_F(MuteCounterTest, WithMutingOffOnlyTheCuesPlay) {
  mute_when_dictating_->set(false);
  log::ScopedCapture capture;
  start("a");
  end("a");
  EXPECT_EQ(output_->mute_writes + output_->unmute_writes, 0);
  EXPECT_EQ(output_->played(), (std::vector{CueSound::Start, CueSound::Stop}));
  // The end lets go of a mute that was never taken.
  EXPECT_TRUE(capture.contains(log::Level::warn, "underflow"));
}

TEST_F(MuteCounterTest, NoProcessingCueWhileARealtimeSessionIsActive) {
  // The realtime session silences only the stop cue; the start cue still plays and the mute is
  // still lifted.
  world_->realtime = true;
  log::ScopedCapture capture;
  start("a");
  end("a");
  EXPECT_FALSE(output_->is_muted());
  EXPECT_EQ(output_->played(), std::vector{CueSound::Start});
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "🔇 [MuteCounter] Skipping stop beep (realtime session active)"));
}

// The counter returns no task and logs nothing, so the guard's underflow warning is not reached
// either.
TEST_F(MuteCounterTest, AnEndWithoutAStartIsIgnoredSilently) {
  log::ScopedCapture capture;
  EXPECT_FALSE(counter_.on_end("a", nullptr));
  EXPECT_FALSE(counter_.on_cancel("a", nullptr));
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(MuteCounterTest, ADeferredStartIsPairedWithTheCountersRelease) {
  world_->short_press = true;
  log::ScopedCapture capture;
  start("a");
  EXPECT_TRUE(capture.contains(log::Level::info, "Start beep/mute deferred by trigger mode"));
  EXPECT_TRUE(output_->played().empty());
  EXPECT_FALSE(output_->is_muted());

  // Whoever confirms the press mutes for the session; the session's end releases that hold.
  auto acquired = runtime::block_on(guard_.acquire("a"));
  ASSERT_TRUE(acquired.has_value() && acquired->has_value());
  EXPECT_TRUE(output_->is_muted());
  // This works because the deferred start was counted: for an uncounted session on_cancel returns
  // no task, and the hold would stay.
  cancel("a");
  EXPECT_FALSE(output_->is_muted());
}

TEST_F(MuteCounterTest, ASessionGoneBeforeItsStartEffectsChangesNothing) {
  log::ScopedCapture capture;
  // Bypasses start(), so "ghost" is never marked as recording.
  finish(counter_.on_start("ghost", 7, nullptr));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "⚠️ [MuteCounter] Session ghost ended before start effects"));
  EXPECT_TRUE(output_->played().empty());
  // The start is counted even though its effects were dropped; the session's end or cancel is what
  // takes it off again.
  EXPECT_EQ(counter_.count(), 1U);
}

}  // namespace
}  // namespace murmurpad::audio

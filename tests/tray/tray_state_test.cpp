// The tray state on a fake clock: the priority rules, the animations and their frames, the
// manual-transcription counter and the shell instance once the application is exiting.
#include "tray/tray_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace murmurpad::tray {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;

// The flags are atomic and the lists are guarded by `mutex` because the animation tasks use them
// from the executor's threads while the test reads them. The callbacks capture `this`, so no task
// may outlive the fixture.
struct TrayStateTest : ::testing::Test {
  runtime::FakeClock clock;
  std::atomic<bool> recording{false};
  std::atomic<bool> processing{false};
  std::atomic<bool> exiting{false};
  std::mutex mutex;
  std::vector<TrayIconRequest> icons;
  std::vector<std::pair<bool, bool>> menus;
  std::atomic<int> tooltips{0};
  std::atomic<TrayState> titled{TrayState::Ready};

  // Every instance made here reports to the same lists and counters, so a test that uses the shell
  // instance must leave the speech one quiet to be able to count its pictures.
  std::shared_ptr<TrayInstance> make(TrayInstanceKind kind) {
    return TrayInstance::create(
        TrayInstanceOptions{.kind = kind,
                            .clock = &clock,
                            .executor = runtime::global().executor(),
                            .sessions = {.any_recording = [this] { return recording.load(); },
                                         .any_processing = [this] { return processing.load(); }},
                            .requests = {.icon =
                                             [this](TrayIconRequest request) {
                                               std::lock_guard lock(mutex);
                                               icons.push_back(request);
                                             },
                                         .tooltip =
                                             [this](TrayState state) {
                                               titled = state;
                                               ++tooltips;
                                             },
                                         .menu =
                                             [this](bool rec, bool force) {
                                               std::lock_guard lock(mutex);
                                               menus.emplace_back(rec, force);
                                             }},
                            .exiting = [this] { return exiting.load(); }});
  }

  // Takes `mutex`, which is not recursive: a test that holds the lock to read `menus` must not
  // call this or `icon`.
  std::size_t icon_count() {
    std::lock_guard lock(mutex);
    return icons.size();
  }
  TrayIconRequest icon(std::size_t i) {
    std::lock_guard lock(mutex);
    return icons.at(i);
  }
  // One more sleeper on the fake clock, then time moves on by `step`.
  void tick(std::chrono::milliseconds step) {
    // Without this wait, time could move before the task has begun its sleep. The sleep would then
    // count from the later time and the expected frame would not come.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(step);
  }
  // The animation tasks hold their instance and read the fixture: all end before it goes.
  void TearDown() override {
    // The list in braces copies both pointers, so a tray without tasks has exactly two owners: the
    // member and the copy. `shell` is empty in tests that never make one.
    for (const auto& tray : {speech, shell}) {
      if (!tray) continue;
      tray->reset_tray_state();
      // Cleared by hand so that a provider spin ends as well.
      tray->flags().provider_busy = false;
      EXPECT_TRUE(eventually([&] {
        // Time moves on at each try, since a sleeping task has to wake before it can see its flag
        // cleared and let go of the instance.
        clock.advance(100ms);
        return tray.use_count() == 2;
      }));
    }
  }

  // Declared after everything its callbacks use: members are initialised in this order and
  // destroyed in reverse.
  std::shared_ptr<TrayInstance> speech = make(TrayInstanceKind::Speech);
  std::shared_ptr<TrayInstance> shell;
};

TEST_F(TrayStateTest, PriorityRulesOfTheStateTable) {
  log::ScopedCapture logs;
  speech->set_tray_state(TrayState::Recording);
  EXPECT_EQ(speech->get_tray_state(), TrayState::Recording);
  EXPECT_TRUE(logs.contains(log::Level::info, "托盘状态更新"));
  const std::size_t lines = logs.records().size();

  speech->set_tray_state(TrayState::Transcribing);  // never replaces Recording, no log line
  EXPECT_EQ(speech->get_tray_state(), TrayState::Recording);
  // Comparing the number of records shows that the refused change was not logged.
  EXPECT_EQ(logs.records().size(), lines);

  recording = true;
  speech->set_tray_state(TrayState::Ready);  // ignored while a session records
  EXPECT_EQ(speech->get_tray_state(), TrayState::Recording);
  recording = false;
  speech->set_tray_state(TrayState::Ready);
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);

  speech->set_tray_state(TrayState::Transcribing);
  // Entering Transcribing sets the flag that makes the next request for Ready fail; only after it
  // is cleared does the same request succeed.
  EXPECT_TRUE(speech->flags().transcribing_animation.load());
  speech->set_tray_state(TrayState::Ready);  // the spin's flag holds it
  EXPECT_EQ(speech->get_tray_state(), TrayState::Transcribing);
  speech->clear_animation_flag(TrayState::Transcribing);
  speech->set_tray_state(TrayState::Ready);
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);

  // Forcing goes past the priority rules: Transcribing could not replace Recording by
  // `set_tray_state`, nor could Recording's place be given up while a session records.
  speech->force_tray_state(TrayState::Transcribing);
  // A release names the state it gives up and does nothing when the tray shows another one, so a
  // late release cannot end someone else's state.
  speech->release_tray_state(TrayState::Recording);  // not the current state
  EXPECT_EQ(speech->get_tray_state(), TrayState::Transcribing);
  speech->force_tray_state(TrayState::Recording);
  processing = true;
  speech->release_tray_state(TrayState::Recording);  // a processing session keeps it busy
  EXPECT_EQ(speech->get_tray_state(), TrayState::Transcribing);
  processing = false;
  speech->release_tray_state(TrayState::Transcribing);
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);
}

TEST_F(TrayStateTest, TheFirstCallBeingAReleaseDrawsNothing) {
  // The tray begins as Ready, so Recording is not there to be released and no request goes out.
  speech->release_tray_state(TrayState::Recording);
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);
  EXPECT_EQ(icon_count(), 0U);
  EXPECT_EQ(tooltips.load(), 0);
}

TEST_F(TrayStateTest, ReadyShowsTheIdlePictureTooltipAndMenu) {
  recording = false;
  speech->set_tray_state(TrayState::Ready);
  // No waiting is needed: the idle picture is requested within the call itself, unlike the frames
  // of an animation.
  ASSERT_EQ(icon_count(), 1U);
  EXPECT_FALSE(icon(0).recording || icon(0).transcribing || icon(0).provider_busy);
  EXPECT_EQ(tooltips.load(), 1);
  std::lock_guard lock(mutex);
  // The pair is the recording flag and the force flag passed to the menu callback.
  EXPECT_EQ(menus, (std::vector<std::pair<bool, bool>>{{false, false}}));
}

TEST_F(TrayStateTest, TheDotBlinksFromHalfOpacityEvery500ms) {
  speech->set_tray_state(TrayState::Recording);
  // The first frame comes without any move of the clock, but from a task, so the test has to wait
  // for it.
  ASSERT_TRUE(eventually([&] { return icon_count() == 1; }));
  for (int frame = 1; frame < 5; ++frame) {
    // Stops one millisecond short of the interval. The short real sleep gives a frame that came
    // too early time to show up before the count; the last millisecond then completes the 500.
    tick(499ms);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(icon_count(), static_cast<std::size_t>(frame)) << "a frame came early";
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return icon_count() == static_cast<std::size_t>(frame + 1); }));
  }
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(icon(i).recording);
    // The phase alternates between 0 and 1, which `render_recording_dot` draws as half opaque and
    // fully opaque.
    EXPECT_EQ(icon(i).phase, i % 2 == 0 ? 0.0F : 1.0F) << i;
  }
  // A repeated request restarts the blink at phase 0 with a fresh task.
  speech->set_tray_state(TrayState::Recording);
  ASSERT_TRUE(eventually([&] { return icon_count() == 6; }));
  EXPECT_EQ(icon(5).phase, 0.0F);
}

TEST_F(TrayStateTest, TheSpinRunsTenPhasesASecondAndDrawsNothingWhileASessionRecords) {
  speech->set_tray_state(TrayState::Transcribing);
  ASSERT_TRUE(eventually([&] { return icon_count() == 1; }));
  for (std::size_t frame = 1; frame <= 10; ++frame) {
    tick(100ms);
    ASSERT_TRUE(eventually([&] { return icon_count() == frame + 1; }));
  }
  // The eleventh phase is 0 again: ten steps of 100 ms make one turn.
  const float expected[] = {0.0F, 0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F, 0.8F, 0.9F, 0.0F};
  float phase = 0.0F;
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_TRUE(icon(i).transcribing);
    // Compared exactly with `next_spin_phase`, whose repeated additions may differ from the
    // literals in the last bits; the table is therefore compared with a tolerance.
    EXPECT_EQ(icon(i).phase, phase) << i;
    EXPECT_NEAR(icon(i).phase, expected[i], 1e-6) << i;
    phase = next_spin_phase(phase);
  }
  recording = true;
  for (int i = 0; i < 5; ++i) tick(100ms);
  // The task sleeping again means it has dealt with the last tick, so the unchanged count is not
  // just a frame still on its way.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(icon_count(), 11U);
  // Once the flag is cleared the spin ends with one picture of the recording.
  speech->clear_animation_flag(TrayState::Transcribing);
  // Clearing the flag does not wake the task; it notices at the end of its current sleep.
  tick(100ms);
  ASSERT_TRUE(eventually([&] { return icon_count() == 12; }));
  EXPECT_TRUE(icon(11).recording);
  EXPECT_FALSE(icon(11).transcribing);
}

// The item's title follows each state the tray shows, and a refresh from outside (the invalid-audio
// notice) asks for the state it is in.
TEST_F(TrayStateTest, EachStateAsksForItsTitle) {
  // Each pair is the state asked for and the state whose title must appear. Transcribing cannot
  // replace Recording, so the title stays with Recording.
  const std::pair<TrayState, TrayState> steps[] = {
      {TrayState::Recording, TrayState::Recording},
      {TrayState::Transcribing, TrayState::Recording},
  };
  speech->set_tray_state(TrayState::Recording);
  EXPECT_EQ(titled.load(), TrayState::Recording);
  speech->release_tray_state(TrayState::Recording);
  EXPECT_EQ(titled.load(), TrayState::Ready);
  speech->set_tray_state(TrayState::Transcribing);
  EXPECT_EQ(titled.load(), TrayState::Transcribing);
  for (const auto& [asked, shown] : steps) {
    speech->force_tray_state(TrayState::Recording);
    speech->set_tray_state(asked);
    EXPECT_EQ(titled.load(), shown);
  }
  // Overwritten so that the check below can pass only if the refresh reports the state anew. The
  // loop above has left the tray in Recording.
  titled = TrayState::Ready;
  const int before = tooltips.load();
  speech->schedule_tray_tooltip_update();
  EXPECT_EQ(tooltips.load(), before + 1);
  EXPECT_EQ(titled.load(), TrayState::Recording);
}

TEST_F(TrayStateTest, TheManualCounterNeverGoesBelowZero) {
  log::ScopedCapture logs;
  speech->begin_manual_transcription();
  speech->begin_manual_transcription();
  EXPECT_EQ(speech->get_tray_state(), TrayState::Transcribing);
  // One of two transcriptions is still running, so the tray stays busy until the second one ends.
  speech->end_manual_transcription();
  EXPECT_EQ(speech->get_tray_state(), TrayState::Transcribing);
  speech->end_manual_transcription();
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);
  // One end too many is logged and leaves the count at 0. The count is unsigned, so going lower
  // would wrap to a huge number.
  speech->end_manual_transcription();
  EXPECT_EQ(speech->flags().manual_transcriptions.load(), 0U);
  EXPECT_TRUE(
      logs.contains(log::Level::warn,
                    "TrayTranscribingGuard dropped but manual transcribing count was already 0"));
}

TEST_F(TrayStateTest, TheProviderSpinDrawsOnlyWhileNothingElseRunsAndEndsWithItsFlag) {
  speech->start_tray_transcribing_indicator();
  ASSERT_TRUE(eventually([&] { return icon_count() == 1; }));
  EXPECT_TRUE(icon(0).provider_busy);
  // The provider's spin is only a picture; the state stays Ready.
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);
  processing = true;
  tick(100ms);
  // The spin goes on sleeping and waking while a session is processed, but requests no frame.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(icon_count(), 1U);
  speech->stop_tray_transcribing_indicator();
  // Stopping requests one last picture within the call, and it shows what is still running: the
  // processing session.
  ASSERT_EQ(icon_count(), 2U);
  EXPECT_FALSE(icon(1).provider_busy);
  EXPECT_TRUE(icon(1).transcribing);
  // Lets the remaining sleep run out, so that the task finds its flag cleared and ends.
  clock.advance(100ms);
  EXPECT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
}

TEST_F(TrayStateTest, TheShellInstanceDrawsNothingOnceExiting) {
  shell = make(TrayInstanceKind::Shell);
  shell->set_tray_state(TrayState::Recording);
  ASSERT_TRUE(eventually([&] { return icon_count() == 1; }));
  // Set while the blink sleeps; the next tick wakes it, and it ends instead of drawing its second
  // frame.
  exiting = true;
  tick(500ms);
  EXPECT_TRUE(eventually([&] { return clock.sleepers() == 0; })) << "the blink must end";
  shell->set_tray_state(TrayState::Transcribing);
  shell->set_tray_state(TrayState::Recording);
  shell->force_tray_state(TrayState::Ready);
  shell->schedule_tray_menu_update(false, false);
  // Reads as Ready although Recording was set before the exit and requested again after it.
  EXPECT_EQ(shell->get_tray_state(), TrayState::Ready);
  EXPECT_EQ(icon_count(), 1U);
  EXPECT_EQ(clock.sleepers(), 0U);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(menus.empty());
}

TEST_F(TrayStateTest, AResetStopsTheRunningAnimationWithoutDrawing) {
  speech->set_tray_state(TrayState::Recording);
  ASSERT_TRUE(eventually([&] { return icon_count() == 1; }));
  // The blink has to be asleep first, or a count of zero sleepers later could just mean that it
  // had not got that far.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // Set by hand, with no spin behind it, to show that the reset clears both flags.
  speech->flags().transcribing_animation = true;
  speech->reset_tray_state();
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);
  EXPECT_FALSE(speech->flags().recording_animation.load());
  EXPECT_FALSE(speech->flags().transcribing_animation.load());
  // The clock has not moved since the blink fell asleep, so its sleep can only have been cut
  // short.
  EXPECT_TRUE(eventually([&] { return clock.sleepers() == 0; })) << "the blink must be aborted";
  // Twice the blink interval: a task still alive would have drawn by now.
  clock.advance(1s);
  EXPECT_EQ(icon_count(), 1U);
  EXPECT_EQ(tooltips.load(), 1);
}

TEST_F(TrayStateTest, AResetBeforeAnyStateOnlyLeavesItIdle) {
  speech->reset_tray_state();
  EXPECT_EQ(speech->get_tray_state(), TrayState::Ready);
  EXPECT_EQ(icon_count(), 0U);
  EXPECT_EQ(tooltips.load(), 0);
  // No animation was started either, so nothing waits on the clock.
  EXPECT_EQ(clock.sleepers(), 0U);
}

}  // namespace
}  // namespace murmurpad::tray

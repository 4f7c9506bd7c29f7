/*
 * Checks which cue each cue function plays, what is logged when cues are off or fail, and how long
 * the waiting variants hold their caller. The functions reach the shared fake output through the
 * platform table, while the waits sleep on the test's own fake clock, which drive() moves on in 10
 * ms steps. The on/off switch outlives a test, so the fixture turns it on before and after each
 * one.
 */
#include "audio/cue_sounds.hpp"

#include <gtest/gtest.h>

#include "fake_output.hpp"
#include "log/log.hpp"

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;
using platform::CueSound;
using testing::drive;
using testing::fresh_fake_output;

class CueSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_beep_sounds_enabled(true); }
  void TearDown() override { set_beep_sounds_enabled(true); }

  std::shared_ptr<testing::FakeOutput> output_ = fresh_fake_output();
  runtime::FakeClock clock_;
};

// The processing cue is CueSound::Stop and the cancel cue CueSound::Error; the expected order
// follows the calls.
TEST_F(CueSoundsTest, EachCueFunctionPlaysItsCue) {
  play_start_beep();
  play_processing_beep();
  play_completion_beep();
  play_cancel_beep();
  EXPECT_EQ(output_->played(),
            (std::vector{CueSound::Start, CueSound::Stop, CueSound::Success, CueSound::Error}));
}

TEST_F(CueSoundsTest, SwitchedOffNothingPlaysAndTheSkipIsLogged) {
  log::ScopedCapture capture;
  set_beep_sounds_enabled(false);
  play_start_beep();
  play_processing_beep();
  play_completion_beep();
  play_cancel_beep();
  EXPECT_TRUE(output_->played().empty());
  EXPECT_TRUE(capture.contains(log::Level::info, "beep disabled, skip start beep"));
  EXPECT_TRUE(capture.contains(log::Level::info, "beep disabled, skip completion beep"));
}

TEST_F(CueSoundsTest, OnlyTheStartAndProcessingCuesReportAFailure) {
  output_->fail_cues = true;
  log::ScopedCapture capture;
  play_start_beep();
  play_processing_beep();
  play_completion_beep();
  play_cancel_beep();
  std::vector<std::string> warnings;
  for (const log::Record& record : capture.records()) {
    if (record.level != log::Level::warn) continue;
    warnings.push_back(record.message);
    // Stops the test before fields[0] is read from a record without fields.
    ASSERT_EQ(record.fields.size(), 1U);
    EXPECT_EQ(record.fields[0].key, "error");
    EXPECT_EQ(record.fields[0].value, "cue refused");
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"failed to play start beep",
                                                "failed to play processing beep"}));
}

TEST_F(CueSoundsTest, TheStartCueIsGiven650MillisecondsBeforeTheCallerGoesOn) {
  const auto started = clock_.now();
  // Two sleepers, the cue's wait and the time limit around it, must be pending before time moves;
  // a step taken earlier would add to the measured 650 ms.
  auto waited = drive(clock_, runtime::spawn(play_start_beep_and_wait(clock_)), 2);
  ASSERT_TRUE(waited.has_value());
  EXPECT_TRUE(waited->has_value());
  EXPECT_EQ(clock_.now() - started, 650ms);
  EXPECT_EQ(output_->played(), std::vector{CueSound::Start});
}

// The first pass has cues off and a working output, the second has cues on and a refusing output.
// In both the clock must not move a single step, and the waiting variant leaves out the warning
// that play_start_beep() logs on failure.
TEST_F(CueSoundsTest, AStartCueThatIsOffOrFailsEndsTheWaitAtOnce) {
  for (const bool switched_off : {true, false}) {
    set_beep_sounds_enabled(!switched_off);
    output_->fail_cues = !switched_off;
    log::ScopedCapture capture;
    const auto started = clock_.now();
    auto waited = drive(clock_, runtime::spawn(play_start_beep_and_wait(clock_)), 2);
    ASSERT_TRUE(waited.has_value());
    EXPECT_TRUE(waited->has_value());
    EXPECT_EQ(clock_.now(), started) << switched_off;
    EXPECT_FALSE(capture.contains(log::Level::warn, "start beep")) << switched_off;
  }
}

TEST_F(CueSoundsTest, TheCancelWaitLasts100MillisecondsEvenWithCuesOff) {
  for (const bool enabled : {true, false}) {
    set_beep_sounds_enabled(enabled);
    const auto started = clock_.now();
    auto waited = drive(clock_, runtime::spawn(play_cancel_beep_and_wait(clock_)), 2);
    ASSERT_TRUE(waited.has_value());
    EXPECT_TRUE(waited->has_value());
    EXPECT_EQ(clock_.now() - started, 100ms) << enabled;
  }
  // One cue for two passes: only the enabled pass reached the output, though both waited.
  EXPECT_EQ(output_->played(), std::vector{CueSound::Error});
}

}  // namespace
}  // namespace murmurpad::audio

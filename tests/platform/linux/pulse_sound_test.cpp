// The PulseAudio sound services against a private daemon: the output's volume and mute seen
// with pactl, the recording mute of the AudioControl and the mute guard on a real sink. The cues'
// levels are recorded from the output's monitor in tests/audio/sound/cue_levels_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/mute_guard.hpp"
#include "log/log.hpp"
#include "os/process.hpp"
#include "platform/linux/sound/cue_samples.hpp"
#include "platform/linux/sound/pulse_audio_control.hpp"
#include "platform/linux/sound/pulse_platform_audio.hpp"
#include "platform/linux/sound/sound_files.hpp"
#include "runtime/task.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::sound {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::PulseSession;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;

// Each test starts with one unmuted output, "speakers", as the default. Changes go through the
// code under test, while pactl looks at the sink from outside, so a wrong belief in the code about
// its own state shows up.
class PulseSoundTest : public ::testing::Test {
 protected:
  PulseSoundTest() {
    pulse_.add_output("speakers", "Desk Speakers");
    pulse_.set_default_sink("speakers");
  }

  bool sink_muted(const std::string& sink = "speakers") const {
    return pulse_.pactl({"get-sink-mute", sink}).find("yes") != std::string::npos;
  }
  // Mutes past the code under test, which therefore has no record of having done it.
  void mute_by_user(bool muted) const {
    pulse_.pactl({"set-sink-mute", "speakers", muted ? "1" : "0"});
  }

  // block_on wraps the task's return value in an outcome of its own. This takes that layer off, so
  // a test that checks run(...) checks the task's own result.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto outcome = runtime::block_on(std::move(task));
    EXPECT_TRUE(outcome.has_value());
    return std::move(*outcome);
  }

  std::string cached_samples() const { return pulse_.pactl({"list", "short", "samples"}); }

  // Declared before pulse_, so the temporary home exists before the sound session starts and is
  // removed after it ends.
  TempHome home_;
  PulseSession pulse_;
};

TEST_F(PulseSoundTest, VolumeAndMuteOfTheDefaultOutput) {
  PulsePlatformAudio audio;
  ASSERT_TRUE(audio.set_system_volume(0.5F));
  // The space before 50% keeps 150% from matching.
  EXPECT_NE(pulse_.pactl({"get-sink-volume", "speakers"}).find(" 50% "), std::string::npos);
  auto volume = audio.get_system_volume();
  ASSERT_TRUE(volume) << volume.error();
  // The server stores volume in whole steps, so the value read back may differ slightly from the
  // one set.
  EXPECT_NEAR(*volume, 0.5F, 0.001F);

  // NaN is neither below 0 nor above 1, so a check made of just those two comparisons would let it
  // through.
  for (float bad : {1.5F, -0.1F, std::nanf("")}) {
    EXPECT_EQ(audio.set_system_volume(bad).error(), kVolumeOutOfRange) << bad;
  }

  EXPECT_EQ(audio.toggle_system_mute(), true);
  EXPECT_TRUE(sink_muted());
  EXPECT_EQ(audio.is_system_muted(), true);
  // Muting an output that is already muted leaves it muted, where a toggle would have opened it.
  ASSERT_TRUE(audio.mute_system_output());
  EXPECT_TRUE(sink_muted());
  ASSERT_TRUE(audio.unmute_system_output());
  EXPECT_FALSE(sink_muted());
  EXPECT_EQ(audio.toggle_system_mute(), true);
  EXPECT_EQ(audio.toggle_system_mute(), false);
}

TEST_F(PulseSoundTest, TheMuteFollowsTheCurrentDefaultOutput) {
  // Made while speakers is still the default, so an output settled on at construction would mute
  // the wrong sink below.
  PulsePlatformAudio audio;
  pulse_.add_output("headphones", "Headphones");
  pulse_.set_default_sink("headphones");
  ASSERT_TRUE(audio.mute_system_output());
  EXPECT_TRUE(sink_muted("headphones"));
  EXPECT_FALSE(sink_muted("speakers"));
}

TEST_F(PulseSoundTest, TheRecordingMuteUndoesOnlyWhatItDid) {
  PulseAudioControl control;
  EXPECT_EQ(control.control_name(), "Linux PulseAudio Control");
  auto state = run(control.mute_for_recording());
  ASSERT_TRUE(state) << state.error();
  // The sink was open, so the mute is ours and the state carries the earlier value, false, for the
  // restore to go back to.
  EXPECT_EQ(*state,
            (RecordingAudioState{.muted_by_us = true, .was_muted = false, .prior_mute = false}));
  EXPECT_TRUE(sink_muted());
  ASSERT_TRUE(run(control.restore_after_recording(*state)));
  EXPECT_FALSE(sink_muted());

  mute_by_user(true);
  // Starts after the first restore, so the message found below can only come from the second one.
  log::ScopedCapture capture;
  state = run(control.mute_for_recording());
  ASSERT_TRUE(state);
  // The sink was muted already: nothing was changed and no prior value is kept, which tells the
  // restore to leave the user's mute alone.
  EXPECT_EQ(*state, (RecordingAudioState{
                        .muted_by_us = false, .was_muted = true, .prior_mute = std::nullopt}));
  ASSERT_TRUE(run(control.restore_after_recording(*state)));
  EXPECT_TRUE(sink_muted());
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "📢 [PulseAudio] Audio state was not modified, skipping restore"));
  // Mute and volume are separate: the sink is still muted here, yet its volume reads as full.
  EXPECT_EQ(run(control.get_output_volume()), 1.0F);
}

TEST_F(PulseSoundTest, OverlappingGuardHoldersUnmuteOnlyAtTheLastReleaseAndAUserMuteSurvives) {
  audio::MuteGuard guard(&create_pulse_platform_audio);
  ASSERT_TRUE(run(guard.acquire("one")));
  ASSERT_TRUE(run(guard.acquire("two")));
  EXPECT_TRUE(sink_muted());
  ASSERT_TRUE(run(guard.release("one")));
  // Releasing the same holder twice must count once. A plain counter would go 2, 1, 0 and unmute
  // here while "two" still holds the guard.
  ASSERT_TRUE(run(guard.release("one")));
  EXPECT_TRUE(sink_muted());
  ASSERT_TRUE(run(guard.release("two")));
  EXPECT_FALSE(sink_muted());

  mute_by_user(true);
  for (const char* holder : {"three", "four"}) {
    ASSERT_TRUE(run(guard.acquire(holder)));
    ASSERT_TRUE(run(guard.release(holder)));
    // After the release no holder is left, and reset must not take the user's mute for one of the
    // guard's own.
    ASSERT_TRUE(runtime::block_on(guard.reset()).has_value());
    EXPECT_TRUE(sink_muted()) << holder;
  }
}

TEST_F(PulseSoundTest, EachCueIsUploadedOnceAndPlayedFromTheSampleCache) {
  PulsePlatformAudio audio;
  ASSERT_TRUE(audio.play_cue_sound(CueSound::Stop));
  ASSERT_TRUE(audio.play_cue_sound(CueSound::Stop));
  ASSERT_TRUE(audio.play_cue_sound(CueSound::Success));
  const std::string samples = cached_samples();
  EXPECT_NE(samples.find("murmurpad-tink-quiet"), std::string::npos) << samples;
  EXPECT_NE(samples.find("murmurpad-hero"), std::string::npos) << samples;
  // The Error cue was not played, so its sample must be absent: samples are uploaded when first
  // needed, not all at the start.
  EXPECT_EQ(samples.find("murmurpad-alert"), std::string::npos) << samples;

  // The quiet copy in the cache directory is the source at half amplitude.
  auto tink = decode_sound_file(*find_sound_file("tink.wav"));
  auto quiet = decode_sound_file(home_.path() / ".cache/com.murmurpad.app" / kQuietTinkName);
  ASSERT_TRUE(tink && quiet);
  ASSERT_EQ(quiet->samples.size(), tink->samples.size());
  for (std::size_t i = 0; i < tink->samples.size(); ++i) {
    // The tolerance is one step of 16-bit sound, as half of an odd sample falls between two steps:
    // 3 steps become 1.5, stored as 1 or 2, half a step off.
    ASSERT_NEAR(quiet->samples[i], tink->samples[i] * 0.5F, 1.0F / 32768.0F) << i;
  }
}

TEST_F(PulseSoundTest, AServerThatLostTheSamplesGetsThemAgain) {
  PulsePlatformAudio audio;
  ASSERT_TRUE(audio.play_cue_sound(CueSound::Error));
  // Drops the sample behind the back of the audio object, which has already uploaded it once.
  pulse_.pactl({"remove-sample", "murmurpad-alert"});
  // The play that finds the sample gone fails on the server; the next one uploads it anew.
  ASSERT_TRUE(audio.play_cue_sound(CueSound::Error));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (cached_samples().find("murmurpad-alert") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    // Playing is what triggers the upload, so the loop must keep playing and not just wait. Each
    // play has to report success, even one that finds the sample gone.
    ASSERT_TRUE(audio.play_cue_sound(CueSound::Error));
    std::this_thread::sleep_for(20ms);
  }
  // The loop also ends at its deadline, so the sample is looked for once more.
  EXPECT_NE(cached_samples().find("murmurpad-alert"), std::string::npos);
}

TEST_F(PulseSoundTest, WithoutTheApplicationsFilesTheThemeSoundsStandIn) {
  // Points the sounds directory at the temporary home, which has none of the application's sound
  // files. It is set before the audio object is made and stays set for the whole test.
  ScopedEnv dir(kSoundsDirVariable, home_.path().string());
  PulsePlatformAudio audio;
  for (CueSound cue : {CueSound::Start, CueSound::Stop, CueSound::Success, CueSound::Error}) {
    ASSERT_TRUE(audio.play_cue_sound(cue)) << static_cast<int>(cue);
  }
  const std::string samples = cached_samples();
  EXPECT_NE(samples.find("murmurpad-pop"), std::string::npos) << samples;
  EXPECT_NE(samples.find("murmurpad-hero"), std::string::npos) << samples;
  EXPECT_NE(samples.find("murmurpad-alert"), std::string::npos) << samples;
  // Stop was played as well, but without its quiet tink, whose source file is not to be found
  // here.
  EXPECT_EQ(samples.find("murmurpad-tink-quiet"), std::string::npos) << samples;
}

TEST(PulseSoundWithoutOutputTest, EveryOutputOperationSaysTheControllerIsMissing) {
  TempHome home;
  PulseSession pulse;
  PulsePlatformAudio audio;
  // The range is checked before the output is looked for: 1.5 is refused as out of range even with
  // no output, while 0.5 gets as far as the missing controller.
  EXPECT_EQ(audio.set_system_volume(1.5F).error(), kVolumeOutOfRange);
  EXPECT_EQ(audio.set_system_volume(0.5F).error(), kNoVolumeController);
  EXPECT_EQ(audio.get_system_volume().error(), kNoVolumeController);
  EXPECT_EQ(audio.toggle_system_mute().error(), kNoVolumeController);
  EXPECT_EQ(audio.is_system_muted().error(), kNoVolumeController);
  EXPECT_EQ(audio.mute_system_output().error(), kNoVolumeController);
  EXPECT_EQ(audio.unmute_system_output().error(), kNoVolumeController);

  // The recording mute settles on its output once: connecting one later does not help.
  PulseAudioControl control;
  auto muted = runtime::block_on(control.mute_output());
  // The coroutine itself finishes normally; the failure is in the result it returns, so the two
  // layers are checked apart.
  ASSERT_TRUE(muted.has_value());
  EXPECT_EQ(muted->error(), "Failed to initialize PulseAudio volume controller");
  pulse.add_output("speakers", "Desk Speakers");
  pulse.set_default_sink("speakers");
  // The same control is asked again although a default output now exists, and it must repeat its
  // first error.
  muted = runtime::block_on(control.mute_output());
  EXPECT_EQ(muted->error(), "Failed to initialize PulseAudio volume controller");
}

}  // namespace
}  // namespace murmurpad::platform::sound

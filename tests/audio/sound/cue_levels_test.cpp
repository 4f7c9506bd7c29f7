// The cue sounds as the output plays them: each cue goes through the cue functions, the Linux
// platform service and the server's sample cache onto a null sink of a private PulseAudio
// daemon, and is recorded from that sink's monitor. The success cue sounds at the level of its
// file, the processing cue at half the amplitude of "tink.wav" (its quiet copy), and the first
// play of a sample, the one that uploads it, sounds like every later one: also on an output that
// was suspended while idle, and after the sound server has restarted (and lost its cache).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/cue_sounds.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/sound/sound_files.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::audio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The loudness of a sound as its energy per second of audio, so that recordings at other rates
// than the file compare; and its peak.
struct Level {
  double energy_per_second = 0;
  float peak = 0;
};

Level level_of(std::span<const float> samples, int rate) {
  Level level;
  double energy = 0;
  for (float sample : samples) {
    energy += double(sample) * sample;
    level.peak = std::max(level.peak, std::abs(sample));
  }
  level.energy_per_second = energy / rate;
  return level;
}

double decibels(const Level& heard, const Level& reference) {
  return 10.0 * std::log10(heard.energy_per_second / reference.energy_per_second);
}

// Silence below this; the cues peak at about 0.7.
constexpr float kSilence = 0.001F;

std::size_t sounding_samples(std::span<const float> samples) {
  return std::size_t(
      std::ranges::count_if(samples, [](float s) { return std::abs(s) > kSilence; }));
}

// One of the application's sound files as sox reads it.
struct Reference {
  Level level;
  double seconds = 0;
};

Reference reference_of(const char* name) {
  const std::optional<fs::path> file = platform::sound::find_sound_file(name);
  if (!file) throw std::runtime_error(std::string("no sound file ") + name);
  const testing::Sound sound = testing::read_sound(*file);
  return {level_of(sound.samples, sound.rate), double(sound.samples.size()) / sound.rate};
}

class CueLevelsTest : public ::testing::Test {
 protected:
  CueLevelsTest() {
    start_server();
    platform::init_linux_platform();
    set_beep_sounds_enabled(true);
  }

  void start_server() {
    pulse_.emplace();
    pulse_->add_output("speakers", "Desk Speakers");
    pulse_->set_default_sink("speakers");
  }

  // Plays the cue while the monitor records and answers what the output played: the sound and
  // what followed it, which must be silence, so the whole sound is in.
  std::vector<float> play_and_record(testing::SourceRecorder& recorder,
                                     const std::function<void()>& play, double seconds) {
    constexpr double kAfter = 0.3;
    recorder.restart();
    const Clock::time_point asked = Clock::now();
    play();
    // The recording runs on while play() uploads; the sound starts after that.
    const double uploading = std::chrono::duration<double>(Clock::now() - asked).count();
    std::vector<float> heard = recorder.record(uploading + seconds + kAfter);
    const auto tail = std::span<const float>(heard).last(std::size_t(recorder.rate() * kAfter / 2));
    EXPECT_EQ(sounding_samples(tail), 0U) << "the cue was still sounding when the recording ended";
    return heard;
  }

  void expect_heard(std::span<const float> heard, int rate, const Reference& reference,
                    double gain) {
    ASSERT_GT(sounding_samples(heard), std::size_t(reference.seconds * rate / 2))
        << "the cue was not heard";
    const Level level = level_of(heard, rate);
    // The monitor misses the few milliseconds the sink had rendered ahead when the cue came.
    EXPECT_NEAR(decibels(level, reference.level), 20.0 * std::log10(gain), 0.75);
    EXPECT_NEAR(level.peak / reference.level.peak, gain, 0.05 * gain);
  }

  testing::TempHome home_;
  std::optional<testing::PulseSession> pulse_;
};

TEST_F(CueLevelsTest, TheSuccessCueSoundsAtItsFilesLevelAndTheProcessingCueAtHalfAmplitude) {
  struct Case {
    const char* cue;
    std::function<void()> play;
    const char* file;
    double gain;  // amplitude of the recording against the file
  };
  const std::vector<Case> cases{
      {"success", &play_completion_beep, "hero.wav", 1.0},
      {"processing", &play_processing_beep, "tink.wav", 0.5},
  };
  testing::SourceRecorder recorder("speakers.monitor");
  for (const Case& c : cases) {
    const Reference reference = reference_of(c.file);
    // The first play uploads the sample to the cache; the second plays it from there.
    for (const char* play : {"first", "second"}) {
      SCOPED_TRACE(std::string(c.cue) + " cue, " + play + " play");
      const std::vector<float> heard = play_and_record(recorder, c.play, reference.seconds);
      expect_heard(heard, recorder.rate(), reference, c.gain);
    }
  }
}

TEST_F(CueLevelsTest, TheFirstCueWakesAnOutputSuspendedWhileIdle) {
  pulse_->pactl({"load-module", "module-suspend-on-idle", "timeout=1"});
  testing::SourceRecorder recorder("speakers.monitor", testing::SourceRecorder::kLetSuspend);
  const Clock::time_point deadline = Clock::now() + 10s;
  while (pulse_->sink_state("speakers") != "SUSPENDED") {
    ASSERT_LT(Clock::now(), deadline) << "the idle output was not suspended";
    std::this_thread::sleep_for(50ms);
  }
  const Reference reference = reference_of("hero.wav");
  const std::vector<float> heard =
      play_and_record(recorder, &play_completion_beep, reference.seconds);
  expect_heard(heard, recorder.rate(), reference, 1.0);
}

TEST_F(CueLevelsTest, AfterTheSoundServerRestartsTheFirstCueIsHeard) {
  play_processing_beep();
  pulse_.reset();
  start_server();
  testing::SourceRecorder recorder("speakers.monitor");
  const Reference reference = reference_of("tink.wav");
  const std::vector<float> heard =
      play_and_record(recorder, &play_processing_beep, reference.seconds);
  expect_heard(heard, recorder.rate(), reference, 0.5);
}

}  // namespace
}  // namespace murmurpad::audio

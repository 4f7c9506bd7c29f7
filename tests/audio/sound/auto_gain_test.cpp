#include "audio/auto_gain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace murmurpad::audio {
namespace {

constexpr float kRising = 0.09516257F;

// `silence` samples of digital silence followed by `level` samples of a square wave of the
// given amplitude (its RMS equals the amplitude).
std::vector<float> silence_then_square(std::size_t silence, std::size_t level, float amplitude) {
  std::vector<float> samples(silence, 0.0F);
  for (std::size_t i = 0; i < level; ++i) samples.push_back(i % 2 == 0 ? amplitude : -amplitude);
  return samples;
}

// The gain applied to one sample of a square wave.
float gain_at(const std::vector<float>& in, const std::vector<float>& out, std::size_t i) {
  return out[i] / in[i];
}

TEST(AutoGainTest, SwitchedOffReturnsTheInputUnchanged) {
  set_auto_gain_enabled(false);
  const std::vector<float> in = silence_then_square(16000, 3200, 0.02F);
  EXPECT_EQ(apply_auto_gain(in, 16000), in);
  set_auto_gain_enabled(true);
  EXPECT_NE(apply_auto_gain(in, 16000), in);
}

TEST(AutoGainTest, EmptyInputAndRatesWithoutFramesComeBackUnchanged) {
  EXPECT_TRUE(auto_gain({}, 16000).empty());
  const std::vector<float> in = {0.5F, -0.5F, 0.01F};
  EXPECT_EQ(auto_gain(in, 49), in);
}

TEST(AutoGainTest, AConstantLevelIsNeverAmplified) {
  // Every frame has the same RMS, which is then the floor and fails the 3 x floor test.
  std::vector<float> in;
  for (int i = 0; i < 48000 * 2; ++i) in.push_back(i % 2 == 0 ? 0.02F : -0.02F);
  EXPECT_EQ(auto_gain(in, 48000), in);
}

TEST(AutoGainTest, SpeechAfterSilenceRisesTowardsTheTargetThenFallsOnceTheFloorCatchesUp) {
  // 16 kHz: frames of 320 samples, a history of 50 frames; one second of silence fills it.
  constexpr std::size_t kFrame = 320;
  const std::vector<float> in = silence_then_square(16000, 60 * kFrame, 0.02F);
  const std::vector<float> out = auto_gain(in, 16000);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < 16000; ++i) ASSERT_EQ(out[i], 0.0F);

  // The target is 0.1 / 0.02 = 5; each frame takes 9.5 % of the remaining distance.
  const auto speech_frame = [&](std::size_t k) { return 16000 + (k - 1) * kFrame; };
  for (std::size_t k : {1U, 2U, 10U, 44U}) {
    const double expected = 5.0 - 4.0 * std::pow(1.0 - kRising, static_cast<double>(k));
    EXPECT_NEAR(gain_at(in, out, speech_frame(k)), expected, 1e-3) << "speech frame " << k;
  }
  // From the 45th speech frame, the 10th percentile of the history is speech: the gain falls.
  EXPECT_LT(gain_at(in, out, speech_frame(45)), gain_at(in, out, speech_frame(44)));
  EXPECT_LT(gain_at(in, out, speech_frame(46)), gain_at(in, out, speech_frame(45)));
  EXPECT_GE(gain_at(in, out, speech_frame(60)), 1.0F);
}

TEST(AutoGainTest, QuietFramesBelowTheAbsoluteThresholdAndLoudFramesKeepGainOne) {
  for (float amplitude : {0.004F, 0.2F}) {
    const std::vector<float> in = silence_then_square(16000, 16000, amplitude);
    EXPECT_EQ(auto_gain(in, 16000), in) << amplitude;
  }
}

TEST(AutoGainTest, TheGainChangesOnlyAtFrameBoundaries) {
  struct Case {
    std::uint32_t rate;
    std::size_t frame;
  };
  for (const Case c : {Case{16000, 320}, Case{44100, 882}, Case{48000, 960}}) {
    const std::vector<float> in = silence_then_square(c.rate, 3 * c.frame, 0.02F);
    const std::vector<float> out = auto_gain(in, c.rate);
    const std::size_t start = c.rate;
    EXPECT_EQ(gain_at(in, out, start), gain_at(in, out, start + c.frame - 1)) << c.rate;
    EXPECT_LT(gain_at(in, out, start + c.frame - 1), gain_at(in, out, start + c.frame)) << c.rate;
  }
}

TEST(AutoGainTest, TheKneeBendsSamplesAboveItTowardsFullScale) {
  // A one-sample recording is one short frame at gain 1.0, so only the knee acts.
  struct Case {
    float in;
    float out;
  };
  for (const Case c :
       {Case{0.8912509F, 0.8912509F}, Case{0.5F, 0.5F}, Case{0.9F, 0.89998F}, Case{0.95F, 0.94488F},
        Case{1.0F, 0.97407F}, Case{5.0F, 1.0F}, Case{-5.0F, -1.0F}, Case{-0.95F, -0.94488F}}) {
    const std::vector<float> in = {c.in};
    EXPECT_NEAR(auto_gain(in, 16000).at(0), c.out, 2e-5) << c.in;
  }
  const std::vector<float> nan = {std::numeric_limits<float>::quiet_NaN()};
  EXPECT_TRUE(std::isnan(auto_gain(nan, 16000).at(0)));
}

TEST(AutoGainTest, ARecordingShorterThanOneFrameIsOneShortFrame) {
  const std::vector<float> in(100, 0.01F);
  const std::vector<float> out = auto_gain(in, 16000);
  ASSERT_EQ(out.size(), 100U);
  // Its own RMS is the floor of a one-entry history, so it is not amplified.
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace murmurpad::audio

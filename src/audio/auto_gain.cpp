/*
 * Levels a recording in one pass over frames of 20 ms. The RMS of each frame enters a ring of
 * recent levels, the ring yields a background level, and the two decide whether the frame is
 * raised towards the target. The gain carries over from frame to frame and covers only a share of
 * the distance each time, so it glides instead of jumping.
 */
#include "audio/auto_gain.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

namespace murmurpad::audio {
namespace {

std::atomic<bool> enabled_flag{false};

constexpr float kFrameSeconds = 0.02F;
constexpr std::size_t kMinHistoryFrames = 10;
constexpr float kFloorPercentile = 0.1F;
constexpr float kFloorFactor = 3.0F;
constexpr float kAbsoluteThreshold = 0.005F;
constexpr float kTargetRms = 0.1F;
constexpr float kMinGain = 1.0F;
constexpr float kMaxGain = 10.0F;
// Share of the remaining distance to the target gain taken per frame: 1 - e^-0.1 while the gain
// rises, 1 - e^-0.2 while it falls.
constexpr float kRisingCoefficient = 0.09516257F;
constexpr float kFallingCoefficient = 0.18126923F;
constexpr float kKnee = 0.8912509F;  // -1 dBFS
constexpr float kKneeWidth = 1.0F - kKnee;

// The background level: the 10th percentile of the filled history, or its minimum while the
// history is too short for a percentile. `scratch` keeps the sort from allocating per frame.
float noise_floor(std::span<const float> filled, std::vector<float>& scratch) {
  if (filled.size() < kMinHistoryFrames) {
    // If every level is NaN, the float maximum is returned, and no frame can pass the threshold
    // built from it.
    float floor = std::numeric_limits<float>::max();
    for (float level : filled) {
      if (!std::isnan(level)) floor = std::min(floor, level);
    }
    return floor;
  }
  scratch.assign(filled.begin(), filled.end());
  // NaN levels sort last, which keeps the ordering strict.
  std::sort(scratch.begin(), scratch.end(),
            [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  // With 10 levels the index is 1, the second smallest; with 50 it is 5.
  const auto index = static_cast<std::size_t>(static_cast<float>(filled.size()) * kFloorPercentile);
  return scratch[index];
}

float soft_knee(float y) {
  if (std::isnan(y) || std::fabs(y) <= kKnee) return y;
  // The excess over the knee is squeezed by tanh, which starts with slope 1, so the curve joins
  // the straight part without a kink. An input of 1.0 comes out at about 0.974.
  const float bent =
      std::min(kKnee + kKneeWidth * std::tanh((std::fabs(y) - kKnee) / kKneeWidth), 1.0F);
  return std::copysign(bent, y);
}

}  // namespace

bool auto_gain_enabled() {
  return enabled_flag.load(std::memory_order_relaxed);
}

void set_auto_gain_enabled(bool enabled) {
  enabled_flag.store(enabled, std::memory_order_relaxed);
}

std::vector<float> apply_auto_gain(std::span<const float> samples, std::uint32_t sample_rate) {
  if (!auto_gain_enabled()) return {samples.begin(), samples.end()};
  return auto_gain(samples, sample_rate);
}

std::vector<float> auto_gain(std::span<const float> samples, std::uint32_t sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  const auto frame_length = static_cast<std::size_t>(kFrameSeconds * rate);
  if (samples.empty()) return {};
  if (frame_length == 0) return {samples.begin(), samples.end()};
  // At 16000 Hz a frame has 320 samples and the ring holds 50 levels, about one second.
  const std::size_t history_length = std::max(
      static_cast<std::size_t>(rate / static_cast<float>(frame_length)), kMinHistoryFrames);

  std::vector<float> history(history_length, 0.0F);
  std::vector<float> scratch;
  scratch.reserve(history_length);
  std::size_t write_pos = 0;
  std::size_t filled = 0;
  float gain = kMinGain;

  std::vector<float> out(samples.size());
  for (std::size_t start = 0; start < samples.size(); start += frame_length) {
    const std::size_t end = std::min(start + frame_length, samples.size());
    float sum_squares = 0.0F;
    for (std::size_t i = start; i < end; ++i) sum_squares += samples[i] * samples[i];
    const float mean_square = sum_squares / static_cast<float>(end - start);
    const float rms = std::sqrt(mean_square);

    history[write_pos] = rms;
    filled = std::min(filled + 1, history_length);
    const float floor = noise_floor(std::span(history).first(filled), scratch);

    float target = kMinGain;
    // With a floor of 0.004 the frame must exceed 0.012; an RMS of 0.02 then aims at a gain of 5.
    // The first frame is its own floor, so it is not raised.
    if (mean_square > 0.0F && rms > std::max(kFloorFactor * floor, kAbsoluteThreshold)) {
      target = std::max(std::min(kTargetRms / rms, kMaxGain), kMinGain);
    }
    // From gain 1 towards 5, one frame reaches about 1.38.
    gain += (target - gain) * (target > gain ? kRisingCoefficient : kFallingCoefficient);

    for (std::size_t i = start; i < end; ++i) out[i] = soft_knee(samples[i] * gain);
    write_pos = (write_pos + 1) % history_length;
  }
  return out;
}

}  // namespace murmurpad::audio

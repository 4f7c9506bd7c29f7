/*
 * Adds up the duration of the audio it is fed and tests each chunk by itself for voice, under one
 * mutex, so feeding and querying may happen on different threads. Once a chunk passes, later ones
 * are ignored, and elapsed_ms() stays at the moment of release.
 */
#include "realtime/silence_gate.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"

namespace murmurpad::realtime {
namespace {

constexpr std::uint64_t kLooseAfterMs = 1000;
constexpr float kStrictPeak = 0.035F;
constexpr float kStrictRms = 0.012F;
constexpr float kLoosePeak = 0.009F;
constexpr float kLooseRms = 0.004F;

// Whole milliseconds, rounded down: 1600 samples at 16000 Hz give 100. A rate of zero counts as 1
// to avoid dividing by zero, and a product that would overflow returns the maximum.
std::uint64_t chunk_ms(std::size_t samples, std::uint32_t rate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t count = samples;
  if (count > kMax / 1000) return kMax;
  return count * 1000 / (rate == 0 ? 1 : rate);
}

}  // namespace

void SilenceGate::feed(const sessions::AudioChunk& chunk) {
  std::lock_guard lock(mutex_);
  const std::span<const float> samples = chunk.samples.view();
  if (released_ || samples.empty()) return;
  const std::uint64_t added = chunk_ms(samples.size(), chunk.sample_rate);
  elapsed_ms_ = added > std::numeric_limits<std::uint64_t>::max() - elapsed_ms_
                    ? std::numeric_limits<std::uint64_t>::max()
                    : elapsed_ms_ + added;
  // The chunk's own duration is already included: one that takes the total from 980 to 1000 ms is
  // judged by the loose limits.
  const bool loose = elapsed_ms_ >= kLooseAfterMs;
  const float peak_limit = loose ? kLoosePeak : kStrictPeak;
  const float rms_limit = loose ? kLooseRms : kStrictRms;

  float peak = 0.0F;
  float sum = 0.0F;
  for (const float sample : samples) {
    const float magnitude = std::fabs(sample);
    // A NaN never replaces a number; a number replaces a NaN.
    if (magnitude > peak || std::isnan(peak)) peak = magnitude;
    sum += sample * sample;
    // Stopping early leaves `sum` incomplete, which does no harm: the peak has already decided,
    // and the RMS is computed only when it has not.
    if (peak >= peak_limit) break;
  }
  bool voice = peak >= peak_limit;
  if (!voice) voice = std::sqrt(sum / static_cast<float>(samples.size())) >= rms_limit;
  if (!voice) return;
  released_ = true;
  log::info(kGateTarget,
            "[RT SilenceGate] Released after " + std::to_string(elapsed_ms_) + "ms (voice detected)");
}

bool SilenceGate::is_released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

std::uint64_t SilenceGate::elapsed_ms() const {
  std::lock_guard lock(mutex_);
  return elapsed_ms_;
}

}  // namespace murmurpad::realtime

/*
 * Brings mono samples to 16 kHz in one pass, with the output length worked out first from the
 * ratio of the rates.
 */
#include "audio/resample.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace murmurpad::audio {

std::vector<float> resample_to_16k(std::vector<float> samples, std::uint32_t sample_rate) {
  if (sample_rate == kSpeechRate || samples.empty()) return samples;
  const double ratio = 16000.0 / static_cast<double>(sample_rate);
  const double planned = static_cast<double>(samples.size()) * ratio;
  std::size_t length = 0;
  if (planned >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    length = std::numeric_limits<std::size_t>::max();
  } else if (planned > 0.0) {
    // The fraction is cut off: 100 samples at 44100 Hz plan 36.28 and give 36.
    length = static_cast<std::size_t>(planned);
  }
  std::vector<float> out;
  out.reserve(std::min(length, samples.size() * 4 + 4));
  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const double position = static_cast<double>(i) / ratio;
    const double floor = std::floor(position);
    const auto k = static_cast<std::size_t>(floor);
    if (k >= samples.size()) break;
    // The last sample has no right neighbour; interpolating here would read past the end.
    if (k == last) {
      out.push_back(samples[last]);
      continue;
    }
    // At 32000 Hz positions are whole and this is 0; at 10000 Hz output 1 lies at 0.625.
    const auto frac = static_cast<float>(position - floor);
    out.push_back(frac * samples[k + 1] + (1.0f - frac) * samples[k]);
  }
  return out;
}

}  // namespace murmurpad::audio

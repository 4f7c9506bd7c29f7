// Linear resampling of mono samples to 16 kHz, the rate the speech services take.
#pragma once

#include <cstdint>
#include <vector>

namespace murmurpad::audio {

inline constexpr std::uint32_t kSpeechRate = 16000;

// 16000 Hz comes back unchanged. Otherwise output sample i is read at input position i / ratio
// (ratio = 16000 / rate), interpolated between its two neighbours; the last input sample stands
// for positions on it. [0.0, 1.0] at 8000 Hz gives [0.0, 0.5, 1.0, 1.0].
std::vector<float> resample_to_16k(std::vector<float> samples, std::uint32_t sample_rate);

}  // namespace murmurpad::audio

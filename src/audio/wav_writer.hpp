// Canonical 16-bit mono PCM WAV files: a 44-byte header ("RIFF", "WAVE", a 16-byte "fmt " chunk,
// "data") and little-endian samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace murmurpad::audio {

inline constexpr std::size_t kWavHeaderSize = 44;

// A float sample as 16 bits: times 32767, limited to [-32768, 32767], truncated toward zero; NaN
// becomes 0. 1.5 -> 32767, -1.5 -> -32768, 0.5 -> 16383.
std::int16_t to_pcm16(float sample);

// The whole file: header and samples.
std::string wav_bytes(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace murmurpad::audio

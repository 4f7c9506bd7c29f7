/*
 * Builds a WAV file in memory, the header fields first and then each sample as two bytes.
 */
#include "audio/wav_writer.hpp"

#include <algorithm>
#include <cmath>

namespace murmurpad::audio {
namespace {

// Shifting fixes the byte order whatever the host uses: 0x1234 is written as 34 12.
void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::int16_t to_pcm16(float sample) {
  // NaN has to be caught first, since std::clamp would let it through to the cast.
  if (std::isnan(sample)) return 0;
  // Limit before the cast: converting an out-of-range float to an integer is undefined.
  const float scaled = std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(scaled);
}

std::string wav_bytes(std::span<const float> samples, std::uint32_t sample_rate) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(kWavHeaderSize + data_size);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put_u32(out, 36 + data_size);
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // integer PCM
  put_u16(out, 1);  // mono
  put_u32(out, sample_rate);
  put_u32(out, sample_rate * 2);  // byte rate
  put_u16(out, 2);                // block size
  put_u16(out, 16);               // bits per sample
  out += "data";
  put_u32(out, data_size);
  // The unsigned cast keeps the bits of negative samples: -2 becomes 0xFFFE.
  for (float sample : samples) put_u16(out, static_cast<std::uint16_t>(to_pcm16(sample)));
  return out;
}

}  // namespace murmurpad::audio

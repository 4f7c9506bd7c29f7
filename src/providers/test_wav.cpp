#include "providers/test_wav.hpp"

#include <vector>

#include "audio/wav_writer.hpp"

namespace murmurpad::providers {

std::string make_test_wav() {
  constexpr std::size_t kFrames = 1600;
  constexpr std::uint32_t kSampleRate = 16000;
  const std::vector<float> silence(kFrames, 0.0F);
  return audio::wav_bytes(silence, kSampleRate);
}

}  // namespace murmurpad::providers

/*
 * Turns float samples into PCM bytes, plain or in Base64, and reduces a language setting to the
 * code a service takes. Both mappings trim and lower-case before they compare, so the literals
 * they compare with must be lower case.
 */
#include "realtime/audio_encoding.hpp"

#include <cmath>
#include <cstdint>

#include "providers/audio_file.hpp"
#include "unicode/text.hpp"

namespace murmurpad::realtime {

std::string f32_to_pcm16_bytes(std::span<const float> samples) {
  std::string bytes(samples.size() * 2, '\0');
  char* out = bytes.data();
  for (const float sample : samples) {
    const float scaled = std::round(sample * 32767.0F);
    std::int16_t value = 0;
    // The limits come before the cast, because casting a float outside the 16-bit range is
    // undefined. NaN fails both comparisons and the isnan test, so it stays 0. A sample of 0.5
    // scales to 16383.5 and rounds to 16384.
    if (scaled >= 32767.0F) {
      value = 32767;
    } else if (scaled <= -32768.0F) {
      value = -32768;
    } else if (!std::isnan(scaled)) {
      value = static_cast<std::int16_t>(scaled);
    }
    // Low byte first: -2 is 0xFFFE and leaves as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    *out++ = static_cast<char>(bits & 0xFF);
    *out++ = static_cast<char>(bits >> 8);
  }
  return bytes;
}

std::string f32_to_pcm16_base64(std::span<const float> samples) {
  return providers::base64_encode(f32_to_pcm16_bytes(samples));
}

std::optional<std::string> soniox_language_hint(std::string_view language) {
  std::string code = unicode::to_lower(unicode::trim(language));
  if (code.empty() || code == "auto") return std::nullopt;
  if (code == "zh" || code == "zh_cn" || code == "zh-tw" || code == "zh-hans" ||
      code == "zh-hant") {
    return "zh";
  }
  if (code == "iw") return "he";
  return code;
}

std::string normalize_realtime_language(std::string_view language) {
  std::string code = unicode::to_lower(unicode::trim(language));
  if (code.empty() || code == "auto") return "auto";
  if (code == "zh" || code == "zh_cn" || code == "zh-hans") return "zh";
  if (code == "zh_tw" || code == "zh-hant") return "zh-TW";
  if (code == "en-us") return "en";
  return code;
}

}  // namespace murmurpad::realtime

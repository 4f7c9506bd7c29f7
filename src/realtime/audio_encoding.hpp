// The audio and language forms every realtime service receives: 16-bit little-endian PCM (and
// the same in Base64 for services that take audio inside JSON), and the two language mappings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmurpad::realtime {

// Each sample x 32767, rounded half away from zero, clamped to -32768..32767 (NaN gives 0).
std::string f32_to_pcm16_bytes(std::span<const float> samples);
std::string f32_to_pcm16_base64(std::span<const float> samples);

// Soniox's language hint: none for "" and "auto"; zh, zh_cn, zh-tw, zh-hans, zh-hant give "zh";
// "iw" gives "he"; anything else trimmed and lower-cased.
std::optional<std::string> soniox_language_hint(std::string_view language);

// ElevenLabs' language: "auto" for "" and "auto"; zh, zh_cn, zh-hans give "zh"; zh_tw and
// zh-hant give "zh-TW"; en-us gives "en"; anything else trimmed and lower-cased.
std::string normalize_realtime_language(std::string_view language);

}  // namespace murmurpad::realtime

// Log targets of the speech services; log filters and the daily log name them.
#pragma once

#include <string_view>

namespace murmurpad::providers {

// The provider API clients.
inline constexpr std::string_view kApiTarget = "murmurpad_speech::modules::api";
// The fallback settings of transcriptions without settings of their own.
inline constexpr std::string_view kFallbackTarget = "murmurpad_speech::modules::fallback";

}  // namespace murmurpad::providers

// Log targets of the speech services; log filters and the daily log name them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "log/log.hpp"

namespace murmurpad::providers {

// The provider API clients.
inline constexpr std::string_view kApiTarget = "murmurpad_speech::modules::api";
// The fallback settings of transcriptions without settings of their own.
inline constexpr std::string_view kFallbackTarget = "murmurpad_speech::modules::fallback";

inline constexpr std::string_view kQwenServiceTarget =
    "murmurpad_speech::modules::services::qwen_service";
inline constexpr std::string_view kSonioxServiceTarget =
    "murmurpad_speech::modules::services::soniox_service";

// An info line of the provider API clients.
inline void log_api(std::string message) {
  log::info(kApiTarget, std::move(message));
}

}  // namespace murmurpad::providers

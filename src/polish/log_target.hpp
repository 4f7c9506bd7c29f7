// The log targets of the AI polishing module.
#pragma once

#include <string_view>

namespace murmurpad::polish {

// The polishing settings, shared with the rest of the settings store.
inline constexpr std::string_view kLogTarget = "murmurpad_speech::modules::config";
// The chat requests and their replies.
inline constexpr std::string_view kApiTarget = "murmurpad_speech::modules::api";

}  // namespace murmurpad::polish

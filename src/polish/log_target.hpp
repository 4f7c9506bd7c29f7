// The log target of the AI polishing settings, shared with the rest of the settings store.
#pragma once

#include <string_view>

namespace murmurpad::polish {

inline constexpr std::string_view kLogTarget = "murmurpad_speech::modules::config";

}  // namespace murmurpad::polish

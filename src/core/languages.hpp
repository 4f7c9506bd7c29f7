// The language codes each provider accepts for transcription.
//
// Codes are the front end's own: "zh-Hans" and "zh-Hant" for the two Chinese scripts, "yue" for
// Cantonese, "fil" for Filipino and "auto" for automatic detection.
#pragma once

#include <string_view>
#include <vector>

#include "core/api_provider.hpp"

namespace murmurpad::core {

// The accepted codes in their fixed order.
std::vector<std::string_view> provider_languages(ApiProvider provider);

// True when the code is one of the provider's codes, compared byte for byte (no case folding,
// no trimming).
bool provider_supports_language(ApiProvider provider, std::string_view code);

}  // namespace murmurpad::core

// A cheap guess of a text's language for the statistics, from the share of its characters that
// belong to a few scripts or carry accents typical of a few European languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "telemetry/language_patterns.hpp"

namespace murmurpad::telemetry {

// The characters that are not Unicode White_Space.
std::uint64_t count_stat_characters(std::string_view text);

// "zh", "ja", "ko", "es", "de", "fr" or "en": the class with the largest share of the counted
// characters when that share is at least 2 % (ties go to the earliest in that order), else "en".
std::string detect_language_for_stats(const LanguagePatterns& patterns, std::string_view text);

}  // namespace murmurpad::telemetry

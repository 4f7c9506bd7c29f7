// Edit-distance measures over sequences of characters (or of any symbols mapped to characters).
#pragma once

#include <cstddef>
#include <string_view>

namespace murmurpad::text {

std::size_t levenshtein_distance(std::u32string_view a, std::u32string_view b);

// Jaro-Winkler with prefix scale 0.1 over a common prefix of at most four characters, the
// prefix boost applied only when the Jaro similarity exceeds 0.7.
double jaro_winkler(std::u32string_view a, std::u32string_view b);

// The mean of the normalised Levenshtein similarity and Jaro-Winkler, within 0..1; two empty
// sequences are identical (1.0).
double character_similarity(std::u32string_view a, std::u32string_view b);

}  // namespace murmurpad::text

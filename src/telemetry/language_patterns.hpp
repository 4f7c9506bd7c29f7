// The six character classes by which the statistics recognise a text's language. Each pattern
// matches exactly one character, so its number of matches is the number of characters of its
// class. The classes overlap: ä, ö, ü are German and French, é and ü French and Spanish.
#pragma once

#include "unicode/regex.hpp"

namespace murmurpad::telemetry {

struct LanguagePatterns {
  unicode::Regex zh;  // script Han
  unicode::Regex ja;  // scripts Hiragana and Katakana
  unicode::Regex ko;  // script Hangul
  unicode::Regex de;  // äöüßÄÖÜ
  unicode::Regex fr;  // the French accented letters and ç
  unicode::Regex es;  // ñ, the acute vowels, ü and the inverted marks
};

// Compiled on first use, once per process, and shared by everyone after.
const LanguagePatterns& language_patterns();

}  // namespace murmurpad::telemetry

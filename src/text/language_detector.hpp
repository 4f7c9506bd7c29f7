// A light guess of a text's language from its characters: the CJK scripts by script, German,
// French and Spanish by their accented letters, English otherwise. Good enough to tell scripts
// apart and to notice accented Latin text; not a real language identifier.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::text {

struct LanguageGuess {
  std::string code;      // "zh", "ja", "ko", "es", "de", "fr" or "en"
  float confidence = 0;  // share of the text's non-white-space characters that back the guess
};

std::string detect_language(std::string_view text);
LanguageGuess detect_language_with_confidence(std::string_view text);

}  // namespace murmurpad::text

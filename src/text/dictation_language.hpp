// The language a dictated text is written in, for the steps that treat languages differently
// (the filler words of each language). Scripts decide first (Han, kana, Hangul, Thai, Cyrillic,
// Arabic, Devanagari); Latin text goes to the language whose common short words and letters it
// holds most of. Unlike detect_language, it knows Italian, Portuguese, Dutch, Turkish, Polish,
// Vietnamese and Russian; English is the answer for Latin text it cannot place.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::text {

// One of "zh", "ja", "ko", "th", "ru", "ar", "hi", "en", "fr", "de", "es", "it", "pt", "nl",
// "tr", "vi", "pl"; "en" for a text without letters.
std::string detect_dictation_language(std::string_view text);

}  // namespace murmurpad::text

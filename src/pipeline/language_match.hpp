// Whether a text is already written in a translation target language, so that no translation
// needs to be requested.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::pipeline {

// The part of a language code before the first "-" after trimming, ASCII lower-casing and
// reading "_" as "-" ("zh_TW" -> "zh", "en-US" -> "en").
std::string language_base_code(std::string_view code);

// Compares the detected language of the text with the target; for Chinese targets that name a
// script ("zh-Hant", "zh-TW", "zh-Hans", "zh-CN") the script must match too. False for "auto"
// and empty targets.
bool is_text_in_target_language(std::string_view text, std::string_view target);

}  // namespace murmurpad::pipeline

// The dictation (input) language and the normalisation of system language codes into the
// interface languages the application ships.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::core {

// The trimmed content of "input_language.txt" in the settings directory, exactly as stored (not
// normalised); "auto" when the file is missing, blank or not valid UTF-8.
Result<std::string> read_input_language();

// One of "zh-Hant", "zh-Hans", "en", "ja", "ko", "fr", "de", "es", "it", "pt", "ru", "nl" for a
// language code such as "en-US", "zh-Hant-TW" or "pt-BR"; anything unknown gives "en".
std::string normalize_language_code(std::string_view code);

}  // namespace murmurpad::core

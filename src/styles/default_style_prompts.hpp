// The default polishing prompts of the built-in styles, each in a Chinese and an English version.
#pragma once

#include <optional>
#include <string_view>

namespace murmurpad::styles {

// The prompt of a style id in the version the language asks for: Chinese without a language, or
// when the trimmed, ASCII-lower-cased language starts with "zh" (at least two characters) or
// contains "chinese", "hans" or "hant"; English otherwise. None for an id outside the catalogue
// (ids are compared exactly). The text lives as long as the program.
std::optional<std::string_view> default_style_prompt(std::string_view style_id,
                                                     std::optional<std::string_view> language);

// Whether `prompt` is one of the versions of the style's default prompt (compared trimmed): a
// built-in style holding one still has the prompt it came with, not one the user wrote.
bool is_default_style_prompt(std::string_view style_id, std::string_view prompt);

// Whether `language` selects the Chinese version.
bool prompt_language_is_chinese(std::optional<std::string_view> language);

}  // namespace murmurpad::styles

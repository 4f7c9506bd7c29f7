// The built-in system prompts of polishing, used whenever the user's own prompt is blank.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::polish {

std::string_view english_polishing_prompt();
std::string_view chinese_polishing_prompt();

// The Chinese prompt when the interface language chosen in "ui_language.txt" begins with "zh"
// in any letter case (zh-CN, zh-TW, ...), the English prompt otherwise, also when the file is
// missing or cannot be read. Never fails.
std::string default_ai_polishing_prompt();

}  // namespace murmurpad::polish

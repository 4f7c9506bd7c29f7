// The OpenCC Simplified-to-Traditional dictionaries in OpenCC's text format, embedded at build
// time: one entry a line, the Simplified key, a tab, and the Traditional candidates separated by
// spaces, the preferred one first.
#pragma once

#include <string_view>

namespace murmurpad::text {

std::string_view opencc_phrase_table();     // keys of two or more characters
std::string_view opencc_character_table();  // single-character keys

}  // namespace murmurpad::text

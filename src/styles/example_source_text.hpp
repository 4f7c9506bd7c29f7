// The raw, recogniser-like form of a polished example: punctuation gone, lower case, single
// spaces, line breaks kept.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::styles {

// With `strip_emoji`, the emoji ranges (and U+FE0F, U+200D) become separators too.
std::string derive_example_source_text(std::string_view text, bool strip_emoji);

}  // namespace murmurpad::styles

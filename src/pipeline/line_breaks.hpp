// Measuring texts in words and CJK characters, and breaking over-long sentences into lines at
// their commas and semicolons.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::pipeline {

struct TextMeasure {
  std::size_t words = 0;  // maximal runs of non-white-space characters
  std::size_t cjk = 0;    // characters of the CJK class
};
TextMeasure count_words_and_cjk(std::string_view text);

// True when a text is short: with CJK characters, fewer of them than the character threshold;
// without, fewer words than the word threshold. A threshold of 0 means never short.
bool is_short_text(const TextMeasure& measure, std::size_t word_threshold,
                   std::size_t character_threshold);

// Breaks a sentence longer than its limit (words, or CJK characters when it holds any) at the
// last comma or semicolon within the limit, else the first one beyond it, recursively; the
// lines are trimmed and never empty. `depth` is 0 on the first call.
std::vector<std::string> split_long_sentence(std::string_view text, std::size_t max_cjk,
                                             std::size_t max_words, std::size_t depth = 0);

// ASCII letters and digits, and other letters and numbers outside the CJK class.
bool is_cjk_latin_word_char(char32_t c);

// One space between a CJK character and a neighbouring Latin letter or digit ("用API写" ->
// "用 API 写"); nothing else changes.
std::string insert_cjk_latin_spaces(std::string_view text);

}  // namespace murmurpad::pipeline

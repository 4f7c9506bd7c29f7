// The punctuation of a transcript in the script around each mark: full-width marks between CJK
// characters, ASCII marks in Latin text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::pipeline {

struct PunctuationStyle {
  char32_t period;
  char32_t comma;
  char32_t question;
  char32_t exclamation;
  char32_t semicolon;
  char32_t colon;
  char32_t open_quote;
  char32_t close_quote;
};

// The style whose script the character belongs to: Simplified Chinese for the ideographs
// U+4E00 to U+9FFF, Traditional Chinese for Bopomofo and corner brackets, Latin for ASCII
// letters and digits; none for everything else (kana, Hangul, other Han blocks, marks, emoji).
const PunctuationStyle* punctuation_style_of(std::optional<char32_t> c);

// A "." after an ASCII digit that is followed directly by white space, a CJK character or an
// ASCII letter: list numbering such as "1. first" or "2.第二项".
bool is_numbering_dot(std::u32string_view chars, std::size_t index);

// Rewrites every ASCII and wide mark in the style of its neighbours, with the spacing that
// style wants; quotes alternate between opening and closing.
std::u32string apply_punctuation_style(std::u32string_view chars);

}  // namespace murmurpad::pipeline

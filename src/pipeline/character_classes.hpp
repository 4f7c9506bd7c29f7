// Character classes of the transcript rules. Texts are handled as sequences of Unicode scalar
// values; indexes are indexes into such a sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace murmurpad::pipeline {

// Hangul, kana, Bopomofo and the CJK ideograph blocks: the scripts written without spaces
// between words, whose punctuation is full-width.
bool is_cjk_char(char32_t c);
bool contains_cjk(std::string_view text);

// Pictographs, dingbats, regional indicators and the joiners of emoji sequences, or a keycap
// sequence (a digit, "*" or "#", at most one U+FE0F, then U+20E3) starting at the index.
bool is_emoji_at(std::u32string_view chars, std::size_t index);

// For the "." at the index: true when it starts a file or path name (".env", "./run", "../dir",
// "..\dir"), that is one or two dots not after a word character and followed, past any white
// space, by a word character, "/" or "\".
bool is_path_or_name_dot(std::u32string_view chars, std::size_t index);

inline bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_digit(c) || is_ascii_letter(c);
}
// ASCII letters, digits and "_".
inline bool is_word_char(char32_t c) {
  return is_ascii_alphanumeric(c) || c == '_';
}

// The 13 marks ! , . : ; ? ！ ， ： ； ？ 、 。
bool is_sentence_punctuation(char32_t c);

}  // namespace murmurpad::pipeline

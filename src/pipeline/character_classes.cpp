/*
 * Classifies code points by range tables and direct comparisons, and looks at neighbouring
 * characters where one code point is not enough, as for keycaps and dots. UTF-8 is decoded here
 * just for the CJK search; the functions that take an index expect text already decoded to UTF-32.
 * Nothing is kept between calls.
 */
#include "pipeline/character_classes.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

using Range = std::pair<char32_t, char32_t>;

constexpr std::array<Range, 12> kCjkRanges = {{
    {0x1100, 0x11FF},    // Hangul Jamo
    {0x3040, 0x318F},    // Hiragana, Katakana, Bopomofo, Hangul Compatibility Jamo
    {0x31A0, 0x31BF},    // Bopomofo Extended
    {0x31F0, 0x31FF},    // Katakana Phonetic Extensions
    {0x3400, 0x4DBF},    // CJK Extension A
    {0x4E00, 0x9FFF},    // CJK Unified Ideographs
    {0xA960, 0xA97F},    // Hangul Jamo Extended-A
    {0xAC00, 0xD7FF},    // Hangul Syllables, Hangul Jamo Extended-B
    {0xF900, 0xFAFF},    // CJK Compatibility Ideographs
    {0xFF65, 0xFF9F},    // half-width Katakana
    {0x20000, 0x2A6DF},  // CJK Extension B
    {0x2A700, 0x2EBEF},  // CJK Extensions C to F
}};

constexpr std::array<Range, 9> kEmojiRanges = {{
    {0x2300, 0x23FF},
    {0x2600, 0x27BF},
    {0x2B00, 0x2BFF},
    {0x1F1E6, 0x1F1FF},
    {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF},
    {0x1F700, 0x1F7FF},
    {0x1F800, 0x1F9FF},
    {0x1FA00, 0x1FAFF},
}};

// Both ends of a range belong to it. The scan is linear, so the tables need not be sorted.
template <std::size_t N>
bool in_ranges(const std::array<Range, N>& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const Range& r) { return c >= r.first && c <= r.second; });
}

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kVariationSelector16 = 0xFE0F;

}  // namespace

bool is_cjk_char(char32_t c) {
  return in_ranges(kCjkRanges, c);
}

// The loop has no increment of its own: decode_next moves pos past the character it reads. Empty
// text gives false.
bool contains_cjk(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_cjk_char(unicode::decode_next(text, pos))) return true;
  }
  return false;
}

bool is_emoji_at(std::u32string_view chars, std::size_t index) {
  if (index >= chars.size()) return false;
  const char32_t c = chars[index];
  if (in_ranges(kEmojiRanges, c) || c == kZeroWidthJoiner || c == kKeycap ||
      c == kVariationSelector16) {
    return true;
  }
  // A digit, "*" or "#" counts only as the start of a keycap. For "1", U+FE0F, U+20E3 at index 0,
  // next goes from 1 to 2 and finds the keycap mark; a plain "1" followed by a letter gives false.
  if (!is_ascii_digit(c) && c != '*' && c != '#') return false;
  std::size_t next = index + 1;
  if (next < chars.size() && chars[next] == kVariationSelector16) ++next;
  return next < chars.size() && chars[next] == kKeycap;
}

// The caller must pass the index of a dot, as chars[index] itself is not checked. For "../dir" at
// index 0, run is 2 and the next character is "/", so the result is true. For "a.b" at index 1 the
// dot follows a word character, so it is false.
bool is_path_or_name_dot(std::u32string_view chars, std::size_t index) {
  const std::size_t n = chars.size();
  const bool after_word_char = index > 0 && is_word_char(chars[index - 1]);
  // Counting stops at three, which is enough to rule out an ellipsis. Dots that end the text
  // return false at once, since no name follows them.
  std::size_t run = 1;
  if (index + 1 < n && chars[index + 1] == '.') {
    if (index + 2 >= n) return false;
    run = 2;
    if (chars[index + 2] == '.') {
      if (index + 3 >= n) return false;
      run = 3;
    }
  }
  std::size_t next = index + run;
  while (next < n && unicode::is_white_space(chars[next])) ++next;
  if (next >= n) return false;
  const char32_t x = chars[next];
  return !after_word_char && run <= 2 && (is_word_char(x) || x == '/' || x == '\\');
}

bool is_sentence_punctuation(char32_t c) {
  static constexpr std::u32string_view kMarks = U"!,.:;?！，：；？、。";
  return kMarks.find(c) != std::u32string_view::npos;
}

}  // namespace murmurpad::pipeline

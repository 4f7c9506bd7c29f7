/*
 * Normalises a transcript in UTF-32, so that marks and emoji can be examined by index, and returns
 * to UTF-8 for the last regex step. The steps depend on their order: punctuation style, repeated
 * marks, marks beside emoji, then the spaces left over. The mark collapsing is also offered alone,
 * for text that needs no other change.
 */
#include "pipeline/transcript_normalization.hpp"

#include <optional>

#include "pipeline/character_classes.hpp"
#include "pipeline/punctuation_style.hpp"
#include "unicode/regex.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

// Keeps the first mark of a run and drops the rest, so "好。！" becomes "好。". Neighbouring dots that
// both belong to a path or name are kept.
std::u32string collapse_marks(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  std::optional<char32_t> remembered;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const bool mark = is_sentence_punctuation(c);
    if (remembered && mark) {
      // remembered stays the run's first mark, so the character just before is tested as well.
      // Index i - 1 exists because remembered is set only after a character has been read.
      const bool path_dots = *remembered == '.' && c == '.' && chars[i - 1] == '.' &&
                             is_path_or_name_dot(chars, i - 1) && is_path_or_name_dot(chars, i);
      if (path_dots) out.push_back(c);
      continue;
    }
    out.push_back(c);
    remembered = mark ? std::optional<char32_t>(c) : std::nullopt;
  }
  return out;
}

bool is_emoji_neighbour_mark(char32_t c) {
  static constexpr std::u32string_view kMarks = U"!,:;?.！，：；？、。";
  return kMarks.find(c) != kMarks.npos;
}

// Looks past white space on both sides, so the mark in "😀 。" counts as touching.
bool touches_emoji(std::u32string_view chars, std::size_t index) {
  std::size_t before = index;
  while (before > 0 && unicode::is_white_space(chars[before - 1])) --before;
  if (before > 0 && is_emoji_at(chars, before - 1)) return true;
  std::size_t after = index + 1;
  while (after < chars.size() && unicode::is_white_space(chars[after])) ++after;
  return after < chars.size() && is_emoji_at(chars, after);
}

// Emoji carry their own tone: a mark next to one is noise ("太好了😀。" -> "太好了😀").
std::u32string drop_marks_next_to_emoji(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const bool kept_dot = c == '.' && (is_path_or_name_dot(chars, i) || is_numbering_dot(chars, i));
    // Neighbours are read from the input, not from out. In "😀。！" the "！" would have "。" before it
    // and stay, which is why repeated marks are collapsed first.
    if (is_emoji_neighbour_mark(c) && !kept_dot && touches_emoji(chars, i)) continue;
    out.push_back(c);
  }
  return out;
}

// Dropping the mark from "😀 。 好" leaves two spaces in a row, so this has to run after the emoji
// step.
std::u32string collapse_spaces(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

// Closes the gap between a wide mark and an ASCII letter or digit: "， a" becomes "，a". The
// possessive \s++ gives nothing back, and no match is lost, since the next class holds no white
// space.
const unicode::Regex& space_after_wide_mark() {
  static const unicode::Regex pattern =
      unicode::Regex::fixed(R"(([，。？！；：])\s++([A-Za-z0-9]))");
  return pattern;
}

}  // namespace

std::string collapse_repeated_punctuation(std::string_view text) {
  return unicode::to_utf8(collapse_marks(unicode::to_utf32(text)));
}

std::string normalize_transcript_text(std::string_view text) {
  if (text.empty()) return {};
  std::u32string chars = apply_punctuation_style(unicode::to_utf32(text));
  chars = collapse_marks(chars);
  chars = drop_marks_next_to_emoji(chars);
  chars = collapse_spaces(chars);
  return space_after_wide_mark().replace_all(unicode::to_utf8(chars), "$1$2");
}

}  // namespace murmurpad::pipeline

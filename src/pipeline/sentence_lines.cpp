/*
 * Shapes text in three separate steps: settling the mark at the end, putting sentences on lines of
 * their own, and taking a mark off short lines. Each step trims first and hands a blank text back
 * exactly as it came, so the helpers can count on non-empty input. End marks and sentence ends are
 * looked up on UTF-32 copies, where one element is one code point, while lines and results stay
 * UTF-8. Nothing is kept between calls.
 */
#include "pipeline/sentence_lines.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "pipeline/character_classes.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/log_targets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

using Range = std::pair<char32_t, char32_t>;

bool in_any(std::initializer_list<Range> ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const Range& r) { return c >= r.first && c <= r.second; });
}

bool is_end_emoji(char32_t c) {
  return in_any({{0x1F1E6, 0x1F1FF},
                 {0x1F300, 0x1F5FF},
                 {0x1F600, 0x1F64F},
                 {0x1F680, 0x1F6FF},
                 {0x1F700, 0x1F7FF},
                 {0x1F800, 0x1F9FF},
                 {0x1FA00, 0x1FAFF},
                 {0x2300, 0x23FF},
                 {0x2600, 0x26FF},
                 {0x2700, 0x27BF},
                 {0x2B00, 0x2BFF}},
                c);
}

bool is_emoji_modifier(char32_t c) {
  return c == 0xFE0F || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Needs at least one character, since back() on an empty view is undefined. Trailing modifiers are
// skipped first: "👍🏽" ends in 0x1F3FD, which is stepped over, and 0x1F44D then matches. Modifiers
// alone bring `end` to 0 and give false.
bool ends_with_emoji(std::u32string_view chars) {
  if (chars.back() == 0x20E3) return true;  // keycap
  std::size_t end = chars.size();
  while (end > 0 && is_emoji_modifier(chars[end - 1])) --end;
  return end > 0 && is_end_emoji(chars[end - 1]);
}

// Han, kana and Bopomofo; Hangul text takes the ASCII period.
bool wants_full_width_period(char32_t c) {
  return in_any({{0x4E00, 0x9FFF},
                 {0x3400, 0x4DBF},
                 {0x20000, 0x2A6DF},
                 {0x2A700, 0x2EBEF},
                 {0xF900, 0xFAFF},
                 {0x3040, 0x30FF},
                 {0x31F0, 0x31FF},
                 {0xFF65, 0xFF9F},
                 {0x3100, 0x312F},
                 {0x31A0, 0x31BF}},
                c);
}

std::string end_punctuation(std::string_view trimmed, std::size_t word_threshold,
                            std::size_t character_threshold) {
  const std::u32string chars = unicode::to_utf32(trimmed);
  static constexpr std::u32string_view kKeptEnds = U"!,:;?！，：；？…";
  if (ends_with_emoji(chars) || kKeptEnds.find(chars.back()) != kKeptEnds.npos) {
    return std::string(trimmed);
  }
  const bool period = chars.back() == '.' || chars.back() == U'。';
  const TextMeasure measure = count_words_and_cjk(trimmed);
  const std::size_t threshold = measure.cjk > 0 ? character_threshold : word_threshold;
  // A threshold of 0 turns the step off both ways: no period is removed and none is added.
  if (threshold == 0) return std::string(trimmed);
  const bool short_text = is_short_text(measure, word_threshold, character_threshold);
  // Only the last character goes: with a word threshold of 3, "Thank you." has 2 words and becomes
  // "Thank you".
  if (short_text && period) {
    return unicode::to_utf8(std::u32string_view(chars).substr(0, chars.size() - 1));
  }
  if (!short_text && !period) {
    // One Han, kana or Bopomofo character anywhere is enough for "。", even when the last word is
    // Latin.
    const bool full_width = std::any_of(chars.begin(), chars.end(), wants_full_width_period);
    return std::string(trimmed) + (full_width ? "。" : ".");
  }
  return std::string(trimmed);
}

// The views point into `text` and are valid just as long as its buffer. On the last line `end` is
// npos, and substr(0, npos) takes the rest.
std::vector<std::string_view> non_empty_trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = unicode::trim(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// A period passes through three exceptions: between two digits, as a path or name dot, and after a
// digit before white space or a CJK character. Both digit rules need a next character, so neither
// holds back the dot of "It costs 5." at the end of a line.
bool is_sentence_end(std::u32string_view chars, std::size_t i) {
  static constexpr std::u32string_view kEnds = U"!?…。！？";
  const char32_t c = chars[i];
  if (kEnds.find(c) != kEnds.npos) return true;
  if (c != '.') return false;
  const bool after_digit = i > 0 && is_ascii_digit(chars[i - 1]);
  const bool has_next = i + 1 < chars.size();
  if (after_digit && has_next && is_ascii_digit(chars[i + 1])) return false;  // 2.5
  if (is_path_or_name_dot(chars, i)) return false;
  if (after_digit && has_next &&
      (unicode::is_white_space(chars[i + 1]) || is_cjk_char(chars[i + 1]))) {
    return false;  // list numbering: "1. " or "1.中"
  }
  return true;
}

bool is_closing_mark(char32_t c) {
  static constexpr std::u32string_view kClosing = U"\"')]»’”」』】）";
  return kClosing.find(c) != kClosing.npos;
}

// Cuts after an end mark and the closing marks right behind it. In `"Go!" he said` the "!" is at
// 3, the quote moves `end` to 5, and the pieces are `"Go!"` and `he said`.
std::vector<std::string> sentences_of(std::string_view line) {
  const std::u32string chars = unicode::to_utf32(line);
  std::vector<std::string> sentences;
  const auto keep = [&sentences](std::u32string_view part) {
    const std::string text = unicode::to_utf8(part);
    const std::string_view trimmed = unicode::trim(text);
    // The trimmed view points into the local `text`, so the list must own a copy.
    if (!trimmed.empty()) sentences.emplace_back(trimmed);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!is_sentence_end(chars, i)) continue;
    std::size_t end = i + 1;
    while (end < chars.size() && is_closing_mark(chars[end])) ++end;
    keep(std::u32string_view(chars).substr(start, end - start));
    start = end;
    i = end - 1;
  }
  keep(std::u32string_view(chars).substr(start));
  return sentences;
}

}  // namespace

std::string optimize_sentence_end_punctuation(std::string_view text, std::size_t word_threshold,
                                              std::size_t character_threshold) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::string(text);
  std::string result = end_punctuation(trimmed, word_threshold, character_threshold);
  if (result != text) {
    log::info(kResultProcessorTarget, "📌 [Punctuation] 句末标点优化已应用: '" + std::string(text) +
                                          "' -> '" + result + "'");
  }
  return result;
}

std::string split_into_sentence_lines(std::string_view text, std::size_t max_cjk,
                                      std::size_t max_words) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::string(text);
  std::vector<std::string> segments;
  // Line breaks already in the text stay boundaries: sentences are sought within one line and
  // never joined across two.
  for (std::string_view line : non_empty_trimmed_lines(text)) {
    for (const std::string& sentence : sentences_of(line)) {
      for (std::string& segment : split_long_sentence(sentence, max_cjk, max_words)) {
        segments.push_back(std::move(segment));
      }
    }
  }
  return segments.empty() ? std::string(trimmed) : join_lines(segments);
}

std::string trim_short_line_endings(std::string_view text, std::size_t word_threshold,
                                    std::size_t character_threshold) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::string(text);
  std::vector<std::string> lines;
  for (std::string_view line : non_empty_trimmed_lines(text)) {
    if (is_short_text(count_words_and_cjk(line), word_threshold, character_threshold)) {
      for (std::string_view mark : {",", ".", "。", "，"}) {
        if (line.ends_with(mark)) {
          // mark.size() counts bytes, 3 for "。" and 1 for ".", which suits the UTF-8 line. The
          // second trim takes white space that stood before the mark. After the break a further
          // mark stays: "ok.," becomes "ok.".
          line = unicode::trim(line.substr(0, line.size() - mark.size()));
          break;
        }
      }
      if (line.empty()) continue;
    }
    lines.emplace_back(line);
  }
  // If every line was dropped, the trimmed text comes back instead of an empty one: a short ","
  // stays ",".
  return lines.empty() ? std::string(trimmed) : join_lines(lines);
}

}  // namespace murmurpad::pipeline

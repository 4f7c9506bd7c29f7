/*
 * Measures UTF-8 text in words and CJK characters, and cuts over-long sentences into lines.
 * split_long_sentence measures the trimmed text, chooses the unit and its limit, gets a cut from
 * break_candidates and split_position, and calls itself on both halves until they fit or cannot be
 * cut. Cuts are byte offsets reached by decoding whole characters, so a cut does not land inside a
 * multi-byte character. The spacing between CJK and Latin characters is a separate pass over the
 * text.
 */
#include "pipeline/line_breaks.hpp"

#include <optional>

#include "log/log.hpp"
#include "pipeline/character_classes.hpp"
#include "pipeline/log_targets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::size_t kMaxDepth = 10;

bool is_break_mark(char32_t c) {
  return c == ',' || c == ';' || c == U'，' || c == U'；';
}

struct Candidate {
  std::size_t measure;  // words begun, or CJK characters seen, up to the mark
  std::size_t end;      // byte offset just after the mark
};

// decode_next has already moved pos past the mark when it is stored, so the mark stays with the
// left part. Counting words, "a b, c" gives one candidate, {2, 4}.
std::vector<Candidate> break_candidates(std::string_view text, bool count_cjk) {
  std::vector<Candidate> candidates;
  std::size_t measure = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    const bool space = unicode::is_white_space(c);
    if (count_cjk ? is_cjk_char(c) : (!space && !in_word)) ++measure;
    in_word = !space;
    if (is_break_mark(c)) candidates.push_back({measure, pos});
  }
  return candidates;
}

// Measures do not decrease along the text, so the last overwrite is the longest left part that
// fits. With candidates of measure 3, 5 and 8, limit 5 cuts after the second and limit 2 after the
// first. Marks before the first counted unit have measure 0 and are passed over.
std::optional<std::size_t> split_position(const std::vector<Candidate>& candidates,
                                          std::size_t limit) {
  std::optional<std::size_t> within;
  for (const Candidate& c : candidates) {
    if (c.measure >= 1 && c.measure <= limit) within = c.end;
  }
  if (within) return within;
  for (const Candidate& c : candidates) {
    if (c.measure > limit) return c.end;
  }
  return std::nullopt;
}

// Takes off one mark at most; a semicolon stays at the end of its line.
std::string_view drop_final_mark(std::string_view text) {
  for (std::string_view mark : {",", ".", "。", "，"}) {
    if (text.ends_with(mark)) return text.substr(0, text.size() - mark.size());
  }
  return text;
}

void append_lines(std::vector<std::string>& out, std::vector<std::string> lines) {
  for (std::string& line : lines) out.push_back(std::move(line));
}

}  // namespace

TextMeasure count_words_and_cjk(std::string_view text) {
  TextMeasure measure;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    const bool space = unicode::is_white_space(c);
    if (!space && !in_word) ++measure.words;
    in_word = !space;
    if (is_cjk_char(c)) ++measure.cjk;
  }
  return measure;
}

bool is_short_text(const TextMeasure& measure, std::size_t word_threshold,
                   std::size_t character_threshold) {
  // A single CJK character makes the word count irrelevant: 1 CJK character among 40 words is
  // short under a character threshold of 5.
  if (measure.cjk > 0) return character_threshold > 0 && measure.cjk < character_threshold;
  return word_threshold > 0 && measure.words < word_threshold;
}

std::vector<std::string> split_long_sentence(std::string_view text, std::size_t max_cjk,
                                             std::size_t max_words, std::size_t depth) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return {};
  // Bounds the recursion: a segment reached at depth 10 is returned whole, even when over its
  // limit.
  if (depth >= kMaxDepth) {
    log::warn(kResultProcessorTarget, "⚠️ Line-break splitting exceeded max recursion depth (" +
                                          std::to_string(kMaxDepth) +
                                          "), returning unsplit segment");
    return {std::string(trimmed)};
  }
  const TextMeasure measure = count_words_and_cjk(trimmed);
  // The unit is chosen anew for each half, so a purely Latin half of a mixed sentence is held to
  // max_words.
  const bool count_cjk = measure.cjk > 0;
  const std::size_t limit = count_cjk ? max_cjk : max_words;
  if ((count_cjk ? measure.cjk : measure.words) <= limit) return {std::string(trimmed)};

  const auto split = split_position(break_candidates(trimmed, count_cjk), limit);
  if (!split) return {std::string(trimmed)};
  const std::string_view left = drop_final_mark(unicode::trim(trimmed.substr(0, *split)));
  const std::string_view right = unicode::trim(trimmed.substr(*split));
  // With max_words 2, "one two three," can be cut only after its final comma, which leaves nothing
  // on the right, so the whole text comes back with the comma kept.
  if (left.empty() || right.empty()) return {std::string(trimmed)};
  std::vector<std::string> lines = split_long_sentence(left, max_cjk, max_words, depth + 1);
  append_lines(lines, split_long_sentence(right, max_cjk, max_words, depth + 1));
  return lines;
}

bool is_cjk_latin_word_char(char32_t c) {
  if (c < 0x80) return is_ascii_alphanumeric(c);
  return unicode::is_alphanumeric(c) && !is_cjk_char(c);
}

std::string insert_cjk_latin_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::optional<char32_t> prev;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    // White space on either side already separates the pair, so nothing is added there.
    if (prev && !unicode::is_white_space(*prev) && !unicode::is_white_space(c)) {
      const bool boundary = (is_cjk_char(*prev) && is_cjk_latin_word_char(c)) ||
                            (is_cjk_latin_word_char(*prev) && is_cjk_char(c));
      if (boundary && !out.ends_with(' ')) out.push_back(' ');
    }
    unicode::append_utf8(out, c);
    prev = c;
  }
  return out;
}

}  // namespace murmurpad::pipeline

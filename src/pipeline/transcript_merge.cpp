#include "pipeline/transcript_merge.hpp"

#include <algorithm>
#include <optional>

#include "pipeline/character_classes.hpp"
#include "pipeline/line_breaks.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::size_t kMaxOverlap = 48;

// Characters that continue a word across a join; CJK characters are words of their own.
bool continues_word(char32_t c) {
  return is_cjk_latin_word_char(c) || c == '\'' || c == U'’' || c == '-' || c == '_';
}

bool cuts_word(char32_t left, char32_t right) {
  return continues_word(left) && continues_word(right);
}

// The overlap of length n: the last n characters of a equal the first n of b, they are not all
// white space, and neither the start of the overlap in a nor its end in b falls inside a word.
bool is_overlap(std::u32string_view a, std::u32string_view b, std::size_t n) {
  const std::u32string_view tail = a.substr(a.size() - n);
  if (tail != b.substr(0, n)) return false;
  if (std::all_of(tail.begin(), tail.end(), unicode::is_white_space)) return false;
  if (n < a.size() && cuts_word(a[a.size() - n - 1], tail.front())) return false;
  if (n < b.size() && cuts_word(tail.back(), b[n])) return false;
  return true;
}

char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  return unicode::decode_next(text, pos);
}

char32_t last_char(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return first_char(text.substr(start));
}

}  // namespace

std::string merge_with_overlap(std::string_view a, std::string_view b) {
  if (b.empty()) return std::string(a);
  const std::u32string chars_a = unicode::to_utf32(a);
  const std::u32string chars_b = unicode::to_utf32(b);
  if (chars_a.empty()) return std::string(a) + std::string(b);
  const std::size_t longest = std::min({chars_a.size(), chars_b.size(), kMaxOverlap});
  for (std::size_t n = longest; n > 0; --n) {
    if (is_overlap(chars_a, chars_b, n)) {
      // b's copy of the overlap is kept.
      return unicode::to_utf8(std::u32string_view(chars_a).substr(0, chars_a.size() - n)) +
             std::string(b);
    }
  }
  return std::string(unicode::trim_end(a)) + " " + std::string(unicode::trim_start(b));
}

std::string merge_segments(const std::vector<std::string>& pieces) {
  std::string merged;
  for (const std::string& piece : pieces) {
    merged = merged.empty() ? piece : merge_with_overlap(merged, piece);
  }
  return merged;
}

std::string join_with_space(std::string_view a, std::string_view b) {
  if (b.empty()) return std::string(a);
  const bool spaced = (!a.empty() && unicode::is_white_space(last_char(a))) ||
                      unicode::is_white_space(first_char(b));
  return std::string(a) + (spaced ? "" : " ") + std::string(b);
}

std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::optional<std::size_t> start;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_next(text, pos);
    const bool word = is_ascii_alphanumeric(c) || c == '\'' || c == '-';
    if (word && !start) start = at;
    if (!word && start) {
      spans.emplace_back(*start, at);
      start.reset();
    }
  }
  if (start) spans.emplace_back(*start, text.size());
  return spans;
}

}  // namespace murmurpad::pipeline

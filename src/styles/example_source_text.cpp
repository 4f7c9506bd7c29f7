/*
 * Turns polished text into plain lower-case words in two passes. The first maps each code point to
 * a line feed, a space, its lower case or nothing; the second collapses the spaces line by line,
 * and a final trim removes blank lines at both ends. "Hello, World!" first becomes "hello  world "
 * and then "hello world".
 */
#include "styles/example_source_text.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::styles {
namespace {

// Marks that the ASCII punctuation test does not reach, with tab and vertical tab at the end. The
// search is linear, so their order does not matter.
constexpr std::array<char32_t, 23> kSeparatorMarks{
    0x00B7, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x3001, 0x3002, 0x300A, 0x300B, 0x3010,
    0x3011, 0xFF01, 0xFF08, 0xFF09, 0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF5E, 0x0009, 0x000B};

// U+FE0F and U+200D count too, so a heart written as U+2764 U+FE0F leaves no invisible remnant
// behind.
bool is_emoji(char32_t c) {
  return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
         (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F9FF) ||
         (c >= 0x1FA00 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x200D;
}

// Separators become spaces and are not deleted, so "don't" turns into "don t" and "a,b" keeps two
// words.
bool is_separator(char32_t c, bool strip_emoji) {
  if (c == 0x0C || c == 0x20) return true;
  if (c < 0x80 && std::ispunct(static_cast<unsigned char>(c)) != 0) return true;
  if (std::find(kSeparatorMarks.begin(), kSeparatorMarks.end(), c) != kSeparatorMarks.end()) {
    return true;
  }
  if (c >= 0x80 && unicode::is_white_space(c)) return true;
  return strip_emoji && is_emoji(c);
}

// The line with its outer white space removed and every inner run made one space.
void append_collapsed(std::string& out, std::string_view line) {
  bool pending_space = false;
  bool any = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_next(line, pos);
    if (unicode::is_white_space(c)) {
      // A space is owed only once the line has some text, which drops leading white space. One
      // still owed at the end of the line is never written.
      pending_space = any;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    any = true;
    out.append(line.substr(start, pos - start));
  }
}

}  // namespace

std::string derive_example_source_text(std::string_view text, bool strip_emoji) {
  std::string mapped;
  mapped.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (c == U'\n') {
      mapped.push_back('\n');
    } else if (c == U'\r') {
      // Dropping the carriage return makes CRLF a single line break; a lone one joins its
      // neighbours without a space.
      continue;
    } else if (is_separator(c, strip_emoji)) {
      mapped.push_back(' ');
    } else if (c < 0x80) {
      mapped.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      mapped += unicode::to_lower(text.substr(start, pos - start));
    }
  }

  std::string joined;
  joined.reserve(mapped.size());
  std::size_t line_start = 0;
  while (true) {
    const std::size_t end = mapped.find('\n', line_start);
    // On the last line `end` is npos, and substr cuts the oversized count to what remains.
    append_collapsed(joined, std::string_view(mapped).substr(line_start, end - line_start));
    if (end == std::string::npos) break;
    joined.push_back('\n');
    line_start = end + 1;
  }
  return std::string(unicode::trim(joined));
}

}  // namespace murmurpad::styles

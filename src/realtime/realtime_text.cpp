/*
 * Prepares streamed text for display in one pass per function: one strips short inline tags and
 * decides whether an end marker must leave a space, the other keeps the newest lines and counts
 * them all. Positions are byte offsets into UTF-8, while tag length is counted in decoded
 * characters.
 */
#include "realtime/realtime_text.hpp"

#include <optional>

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

constexpr std::size_t kMaxTagCharacters = 20;
constexpr std::size_t kKeptLines = 5;

// Kana and Hangul lie outside these ranges, so an end marker next to one is treated as between
// ordinary words.
bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) ||
         (c >= 0x2B820 && c <= 0x2CEAF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// The end of a tag that starts at `start` (a "<"), or nullopt when none starts there.
std::optional<std::size_t> tag_end(std::string_view text, std::size_t start) {
  std::size_t pos = start + 1;
  for (std::size_t inner = 0; pos < text.size(); ++inner) {
    // Tested before the length limit, so a tag with exactly 20 characters inside still closes,
    // while a 21st character rules it out. "<>" is no tag, and a "<" inside counts as an ordinary
    // character.
    if (text[pos] == '>') {
      if (inner == 0) return std::nullopt;
      return pos + 1;
    }
    if (inner == kMaxTagCharacters) return std::nullopt;
    (void)unicode::decode_next(text, pos);
  }
  return std::nullopt;
}

// The last character of `out` that is not white space.
std::optional<char32_t> last_visible(std::string_view out) {
  std::string_view rest = unicode::trim_end(out);
  if (rest.empty()) return std::nullopt;
  // Steps back over continuation bytes to the lead byte: for "é" (C3 A9) it moves from A9 to C3.
  std::size_t pos = rest.size() - 1;
  while (pos > 0 && (static_cast<unsigned char>(rest[pos]) & 0xC0) == 0x80) --pos;
  return unicode::decode_next(rest, pos);
}

// The character after a tag: tags that follow at once are stepped over; a "<" with no ">" after
// it is the character "<".
std::optional<char32_t> next_after_tags(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == '<') {
    const std::size_t close = text.find('>', pos);
    if (close == std::string_view::npos) break;
    pos = close + 1;
  }
  if (pos >= text.size()) return std::nullopt;
  return unicode::decode_next(text, pos);
}

bool is_end_marker(std::string_view tag) {
  return tag.size() == 5 && unicode::ascii_iequals(tag.substr(1, 3), "end");
}

}  // namespace

std::string clean_realtime_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::optional<std::size_t> end = tag_end(text, open);
    if (!end) {
      // Keeps the "<" as text and resumes right after it, so a later tag is still found: "x<>y"
      // comes out unchanged.
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    if (is_end_marker(text.substr(open, *end - open))) {
      const std::optional<char32_t> before = last_visible(out);
      const std::optional<char32_t> after = next_after_tags(text, *end);
      // "one<end>two" becomes "one two"; "one<end> two" gains nothing, as its space is already
      // there.
      if (before && after && !unicode::is_white_space(*after) &&
          !(is_cjk_ideograph(*before) && is_cjk_ideograph(*after))) {
        out.push_back(' ');
      }
    }
    pos = *end;
  }
  out.append(text.substr(pos));
  return out;
}

RealtimeLines split_realtime_lines(std::string_view text) {
  RealtimeLines result;
  std::size_t pos = 0;
  // Reaching text.size() is allowed, so empty text or a final "\n" yields one more empty line,
  // which is dropped.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = unicode::trim(text.substr(pos, end - pos));
    if (!line.empty()) {
      ++result.total;
      result.lines.emplace_back(line);
      // Seven non-empty lines leave the third to seventh here, with total at 7.
      if (result.lines.size() > kKeptLines) result.lines.pop_front();
    }
    pos = end + 1;
  }
  return result;
}

}  // namespace murmurpad::realtime

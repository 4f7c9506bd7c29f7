/*
 * Rewrites punctuation in a single pass from left to right, choosing a set of marks for each mark
 * from its nearest neighbours that are not white space. ASCII marks next to CJK text turn
 * full-width, while wide marks follow the first neighbour that has a style. The pass also settles
 * the spaces around a mark, and one quote counter runs through the whole text. Neighbours are read
 * from the input, never from the output, so earlier rewrites do not influence later choices.
 */
#include "pipeline/punctuation_style.hpp"

#include <array>

#include "pipeline/character_classes.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

// The two Chinese styles differ only in their quotes.
constexpr PunctuationStyle kSimplifiedChinese{U'。', U'，', U'？', U'！', U'；', U'：', U'“', U'”'};
constexpr PunctuationStyle kTraditionalChinese{U'。', U'，', U'？', U'！',
                                               U'；', U'：', U'「', U'」'};
constexpr PunctuationStyle kLatin{'.', ',', '?', '!', ';', ':', '"', '"'};

constexpr std::u32string_view kAsciiMarks = U"!\",.:;?";
// Marks in neither set, such as "、", are copied unchanged.
constexpr std::u32string_view kWideMarks = U"“”。「」『』！，：；？";
// The written ASCII marks that may be followed by a space in Latin text.
constexpr std::u32string_view kSpacedMarks = U"!,.:;?";

bool is_one_of(std::u32string_view set, char32_t c) {
  return set.find(c) != set.npos;
}

bool is_ascii_letter_opt(std::optional<char32_t> c) {
  return c && is_ascii_letter(*c);
}
bool is_ascii_digit_opt(std::optional<char32_t> c) {
  return c && is_ascii_digit(*c);
}
bool is_cjk_opt(std::optional<char32_t> c) {
  return c && is_cjk_char(*c);
}

// The character at index itself is not considered. Another mark counts as a neighbour: in "ok?!"
// the one before "!" is "?", which has no style.
std::optional<char32_t> nearest_before(std::u32string_view chars, std::size_t index) {
  while (index > 0) {
    --index;
    if (!unicode::is_white_space(chars[index])) return chars[index];
  }
  return std::nullopt;
}

std::optional<char32_t> nearest_after(std::u32string_view chars, std::size_t index) {
  for (++index; index < chars.size(); ++index) {
    if (!unicode::is_white_space(chars[index])) return chars[index];
  }
  return std::nullopt;
}

char32_t styled_mark(const PunctuationStyle& style, char32_t mark, std::size_t& quotes) {
  switch (mark) {
    case '.':
    case U'。':
      return style.period;
    case ',':
    case U'，':
      return style.comma;
    case '?':
    case U'？':
      return style.question;
    case '!':
    case U'！':
      return style.exclamation;
    case ';':
    case U'；':
      return style.semicolon;
    case ':':
    case U'：':
      return style.colon;
    default:  // one of the quotes
      // Only the running count decides, not the shape of the written quote: the first and third
      // quotes open, the second and fourth close. Latin quotes look alike but still advance the
      // count.
      return quotes++ % 2 == 0 ? style.open_quote : style.close_quote;
  }
}

// The character before the mark takes precedence, so a wide comma between "好" and "a" stays
// Chinese. Latin is the fallback when neither has a style.
const PunctuationStyle& first_style(std::optional<char32_t> a, std::optional<char32_t> b) {
  if (const PunctuationStyle* style = punctuation_style_of(a)) return *style;
  if (const PunctuationStyle* style = punctuation_style_of(b)) return *style;
  return kLatin;
}

// Latin text wants a space after a mark, except inside numbers ("12:30") and inside
// abbreviations written in lower case ("e.g.").
bool wants_space_after(char32_t written, std::optional<char32_t> prev,
                       std::optional<char32_t> next) {
  // Quotes and full-width marks never get a space, nor does a mark with nothing after it.
  if (!is_one_of(kSpacedMarks, written) || !next) return false;
  // At least one neighbour must be a letter: "a,b" gets a space, "12:30" does not.
  if (!is_ascii_letter_opt(prev) && !is_ascii_letter_opt(next)) return false;
  if (is_ascii_digit_opt(prev) && is_ascii_digit_opt(next)) return false;
  const bool inside_lower_case_abbreviation = written == '.' && is_ascii_letter_opt(prev) &&
                                              is_ascii_letter_opt(next) && *next >= 'a' &&
                                              *next <= 'z';
  return !inside_lower_case_abbreviation;
}

}  // namespace

const PunctuationStyle* punctuation_style_of(std::optional<char32_t> c) {
  if (!c) return nullptr;
  if (*c >= 0x4E00 && *c <= 0x9FFF) return &kSimplifiedChinese;
  if ((*c >= 0x3100 && *c <= 0x312F) || (*c >= 0x31A0 && *c <= 0x31BF) ||
      is_one_of(U"「」『』", *c)) {
    return &kTraditionalChinese;
  }
  if (is_ascii_alphanumeric(*c)) return &kLatin;
  // No style lets first_style go on to the other neighbour.
  return nullptr;
}

bool is_numbering_dot(std::u32string_view chars, std::size_t index) {
  // The dot needs a character on both sides. In "3.14" the next one is a digit, so the dot is not
  // numbering.
  if (index == 0 || index + 1 >= chars.size() || !is_ascii_digit(chars[index - 1])) return false;
  const char32_t next = chars[index + 1];
  return unicode::is_white_space(next) || is_cjk_char(next) || is_ascii_letter(next);
}

std::u32string apply_punctuation_style(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  std::size_t quotes = 0;
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    const bool ascii = is_one_of(kAsciiMarks, c);
    // Dots accepted by is_path_or_name_dot are copied like ordinary characters, so neither they
    // nor the spaces around them change.
    if ((!ascii && !is_one_of(kWideMarks, c)) || (c == '.' && is_path_or_name_dot(chars, i))) {
      out.push_back(c);
      ++i;
      continue;
    }
    // A numbering dot stays ASCII even before CJK text: "2.第二项" keeps its "." and, with no letter
    // beside it, gets no space.
    const bool numbering = c == '.' && is_numbering_dot(chars, i);
    const std::optional<char32_t> prev = nearest_before(chars, i);
    const std::optional<char32_t> next = nearest_after(chars, i);

    const PunctuationStyle* style = &kLatin;
    std::size_t resume = i + 1;
    if (ascii && !numbering && (is_cjk_opt(prev) || is_cjk_opt(next))) {
      // An ASCII mark touching CJK text becomes full-width, which needs no space after it.
      style = &kSimplifiedChinese;
      // Skips one space: "你好, 世界" becomes "你好，世界".
      if (resume < chars.size() && chars[resume] == ' ') ++resume;
    } else if (!ascii) {
      // A wide mark between Latin words turns ASCII: "ok，then" becomes "ok, then", the space
      // coming from wants_space_after.
      style = &first_style(prev, next);
    } else if (i + 1 == chars.size()) {
      // A mark ending the text has only the character before it to go by; after "」" a "." becomes
      // "。".
      style = &first_style(prev, std::nullopt);
    }

    while (!out.empty() && out.back() == ' ') out.pop_back();
    const char32_t written = styled_mark(*style, c, quotes);
    out.push_back(written);
    // Looks at the input beyond any skipped space, so white space already there is not doubled.
    const bool followed_by_space = resume < chars.size() && unicode::is_white_space(chars[resume]);
    if (!followed_by_space && wants_space_after(written, prev, next)) out.push_back(' ');
    i = resume;
  }
  return out;
}

}  // namespace murmurpad::pipeline

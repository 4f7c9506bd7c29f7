/*
 * Classifies code points through ICU properties and builds trimming, case mapping and quoting on
 * top of them. The trim functions return views into the caller's bytes: they decode one scalar at
 * a time with the UTF-8 helpers and stop at the first that is not white space. Full case mapping
 * converts to an ICU string and back, while the ascii_ functions change single bytes and leave
 * multi-byte characters alone. No state is kept between calls.
 */
#include "unicode/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdio>

#include "unicode/utf8.hpp"

namespace murmurpad::unicode {
namespace {

UChar32 icu_char(char32_t c) {
  return static_cast<UChar32>(c);
}

bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the well-formed sequence that ends the text when it is White_Space, else 0. A lead
// byte can never belong to an earlier sequence, so decoding forward from the last lead byte
// gives the same scalar a full forward scan would.
std::size_t trailing_white_space_length(std::string_view text) {
  // The text must not be empty, or size() - 1 would wrap; trim_end checks this before each call.
  // The loop then steps back over at most three continuation bytes, the most a sequence can have.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && is_continuation_byte(text[start])) --start;
  std::size_t pos = start;
  const char32_t c = decode_next(text, pos);
  // Bytes left over mean the text ends in a malformed sequence, which is not trimmed. For "a"
  // followed by 0x80, decoding stops after 1 of 2 bytes and the result is 0; for U+3000 (E3 80 80)
  // it uses all three and the result is 3.
  if (pos != text.size() || !is_white_space(c)) return 0;
  return text.size() - start;
}

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(icu_char(c));
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_next(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = trailing_white_space_length(text);
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

// The root locale gives the language-independent mappings of SpecialCasing, including the
// final-sigma context, and leaves out the Turkish and Lithuanian rules.
std::string to_lower(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  return from_icu(s.toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  return from_icu(s.toUpper(icu::Locale::getRoot()));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower_char);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // With both end iterators given, texts of different length compare unequal and neither is read
  // past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower_char(x) == ascii_lower_char(y); });
}

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(icu_char(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}

bool is_numeric(char32_t c) {
  // The mask has one bit per general category, so a single AND tests all three: "5" is Nd, U+2167
  // is Nl and U+00BD is No.
  return (U_GET_GC_MASK(icu_char(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_punctuation(char32_t c) {
  return (U_GET_GC_MASK(icu_char(c)) & U_GC_P_MASK) != 0;
}

bool is_mark(char32_t c) {
  return (U_GET_GC_MASK(icu_char(c)) & U_GC_M_MASK) != 0;
}

bool is_east_asian_script(char32_t c) {
  UErrorCode error = U_ZERO_ERROR;
  switch (uscript_getScript(icu_char(c), &error)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
      return true;
    default:
      return false;
  }
}

bool is_control(char32_t c) {
  return u_charType(icu_char(c)) == U_CONTROL_CHAR;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = decode_next(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_control(c)) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out + "\"";
}

}  // namespace murmurpad::unicode

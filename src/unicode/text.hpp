// Text helpers with Unicode semantics (ICU underneath).
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::unicode {

// The Unicode White_Space property (includes U+00A0, U+202F, U+3000, U+0085, U+2028; excludes
// U+200B and U+FEFF).
bool is_white_space(char32_t c);

// Remove White_Space characters at both ends / at the start / at the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// True when the text is empty or White_Space only.
inline bool is_blank(std::string_view text) {
  return trim(text).empty();
}

// Full Unicode lower and upper case mapping, independent of locale ("ẞ" -> "ß", "İ" -> "i̇",
// "ß" -> "SS"); final sigma is handled as in the Unicode SpecialCasing rules.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// ASCII-only case folding, leaving every other byte as is.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// The text in double quotes with quotes, backslashes and control characters escaped ("\n",
// "\0", "\u{1b}"); every other character stays as it is. The form error messages quote values in.
std::string debug_quoted(std::string_view text);

// General categories used by text rules.
bool is_alphabetic(char32_t c);    // Alphabetic property
bool is_alphanumeric(char32_t c);  // Alphabetic or Numeric (Nd, Nl, No)
bool is_numeric(char32_t c);
bool is_punctuation(char32_t c);  // general category P*
bool is_control(char32_t c);      // general category Cc
bool is_mark(char32_t c);         // general category M* (combining marks, vowel signs)
// Han, Hiragana, Katakana, Hangul or Bopomofo: scripts typed through an input method rather than
// a letter a key.
bool is_east_asian_script(char32_t c);

}  // namespace murmurpad::unicode

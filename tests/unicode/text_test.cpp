/*
 * Checks trimming, case mapping and character classification against Unicode properties, mostly
 * through tables of inputs and expected results. Non-ASCII text is largely spelled as raw UTF-8
 * bytes, so that malformed sequences can sit beside valid ones. The ASCII helpers are tested
 * separately because they must leave bytes outside A to Z untouched.
 */
#include "unicode/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::unicode {
namespace {

// One input with the expected results of trim, trim_start and trim_end, in that order.
struct TrimCase {
  std::string input;
  std::string both;
  std::string start;
  std::string end;
};

TEST(Text, TrimsUnicodeWhiteSpace) {
  const std::string nbsp = "\xC2\xA0";             // U+00A0
  const std::string nnbsp = "\xE2\x80\xAF";        // U+202F
  const std::string ideographic = "\xE3\x80\x80";  // U+3000
  const std::string nel = "\xC2\x85";              // U+0085
  const std::string line_sep = "\xE2\x80\xA8";     // U+2028
  const std::string zwsp = "\xE2\x80\x8B";         // U+200B, not white space
  const std::string bom = "\xEF\xBB\xBF";          // U+FEFF, not white space
  // The lone \x85 and \xA0 rows use bytes that end the encodings of U+0085 and U+00A0. A backwards
  // trim that looked only at the last byte would remove them wrongly.
  const std::vector<TrimCase> cases = {
      {"", "", "", ""},
      {" \t\n\r\v\f", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {nbsp + "x" + nbsp, "x", "x" + nbsp, nbsp + "x"},
      {nnbsp + ideographic + "\xE4\xBD\xA0" + ideographic, "\xE4\xBD\xA0",
       "\xE4\xBD\xA0" + ideographic, nnbsp + ideographic + "\xE4\xBD\xA0"},
      {nel + "y" + nel + line_sep, "y", "y" + nel + line_sep, nel + "y"},
      {zwsp + "z" + bom, zwsp + "z" + bom, zwsp + "z" + bom, zwsp + "z" + bom},
      // Invalid bytes are never white space, even when they look like part of one.
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},
      {"a\x85", "a\x85", "a\x85", "a\x85"},
      {"a\xA0 ", "a\xA0", "a\xA0 ", "a\xA0"},
      // A truncated sequence before a real separator: only the separator goes.
      {"\xE2\x80" + line_sep, "\xE2\x80", "\xE2\x80" + line_sep, "\xE2\x80"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes unprintable bytes, so a failing row can be told apart from its
    // neighbours.
    EXPECT_EQ(trim(c.input), c.both) << ::testing::PrintToString(c.input);
    EXPECT_EQ(trim_start(c.input), c.start) << ::testing::PrintToString(c.input);
    EXPECT_EQ(trim_end(c.input), c.end) << ::testing::PrintToString(c.input);
  }
}

TEST(Text, WhiteSpaceProperty) {
  // U+2000 and U+200A are the two ends of a contiguous run of spaces; U+200B, just past it, is in
  // the negative list below.
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                     U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\u0000', U'\u001C'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

struct CaseMapping {
  std::string input;
  std::string lower;
  std::string upper;
};

TEST(Text, FullCaseMapping) {
  // Mappings may change the length and need not be reversible: capital sharp s lowers to the small
  // one, whose upper case is "SS". In the row with two words, the sigma that ends a word takes the
  // final form while the one followed by another letter does not.
  const std::vector<CaseMapping> cases = {
      {"Hello World", "hello world", "HELLO WORLD"},
      {"\xE1\xBA\x9E", "\xC3\x9F", "\xE1\xBA\x9E"},  // ẞ -> ß
      {"\xC3\x9F", "\xC3\x9F", "SS"},                // ß -> SS
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},         // İ -> i + combining dot above
      {"I", "i", "I"},                               // no Turkish rule
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},        // ﬁ
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // ÉTÉ
      // Final sigma: ΟΔΟΣ -> οδος with ς at the end of the word only.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
      {"\xCE\x91\xCE\xA3 \xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x82 \xCE\xB1\xCF\x83\xCE\xB1",
       "\xCE\x91\xCE\xA3 \xCE\x91\xCE\xA3\xCE\x91"},
      {"\xCE\xA3", "\xCF\x83", "\xCE\xA3"},  // a lone capital sigma is not final
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
    EXPECT_EQ(to_upper(c.input), c.upper) << c.input;
  }
}

TEST(Text, AsciiFoldingLeavesOtherBytesAlone) {
  EXPECT_EQ(ascii_lower("AbC-\xC3\x89-Z"), "abc-\xC3\x89-z");
  EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
  // The two encodings differ only in bit 0x20 of their last byte, exactly as ASCII cases do, but
  // they are not ASCII letters and must stay different.
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  // These are 0x5B and 0x7B, also 0x20 apart. Folding by setting that bit without a range check
  // would make them equal.
  EXPECT_FALSE(ascii_iequals("[", "{"));
}

TEST(Text, CharacterClasses) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u00E9'));
  EXPECT_TRUE(is_alphabetic(U'\u4F60'));  // 你
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // Ⅰ, a letter number
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_FALSE(is_alphabetic(U'_'));

  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic three
  EXPECT_TRUE(is_numeric(U'\u00BD'));  // ½
  // The Roman numeral counts as alphabetic above and as numeric here; the classes are not
  // exclusive.
  EXPECT_TRUE(is_numeric(U'\u2160'));
  EXPECT_FALSE(is_numeric(U'a'));

  EXPECT_TRUE(is_alphanumeric(U'z'));
  // Superscript two qualifies through the numeric side, as it is no letter.
  EXPECT_TRUE(is_alphanumeric(U'\u00B2'));
  EXPECT_FALSE(is_alphanumeric(U' '));

  // The underscore is connector punctuation in Unicode, although regexes treat it as a word
  // character.
  for (char32_t c : {U'.', U',', U'!', U'-', U'_', U'\u3002', U'\uFF0C', U'\u2014', U'\u00BF'}) {
    EXPECT_TRUE(is_punctuation(c)) << static_cast<unsigned>(c);
  }
  // Plus and dollar belong to the symbol categories, not to punctuation.
  for (char32_t c : {U'+', U'$', U'a', U' ', U'\u00A0'}) {
    EXPECT_FALSE(is_punctuation(c)) << static_cast<unsigned>(c);
  }

  EXPECT_TRUE(is_control(U'\0'));
  EXPECT_TRUE(is_control(U'\x1F'));
  EXPECT_TRUE(is_control(U'\x7F'));
  // U+0085 is both a control and white space, so neither test may rule out the other.
  EXPECT_TRUE(is_control(U'\u0085'));
  EXPECT_FALSE(is_control(U'\u200B'));  // a format character, not a control
  EXPECT_FALSE(is_control(U'a'));
}

}  // namespace
}  // namespace murmurpad::unicode

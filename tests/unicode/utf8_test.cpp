#include "unicode/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::unicode {
namespace {

// U+FFFD as UTF-8.
const std::string R = "\xEF\xBF\xBD";

struct LossyCase {
  std::string input;
  std::string expected;
};

// One U+FFFD per maximal subpart: a truncated but otherwise well-started sequence collapses to
// one replacement, while bytes that can never continue the sequence each get their own.
TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const std::vector<LossyCase> cases = {
      {"hello", "hello"},
      {"", ""},
      {"\xEF\xBF\xBD", R},  // a real U+FFFD is kept
      {"\xF5"
       "foo\xF5\x80"
       "bar",
       R + "foo" + R + R + "bar"},
      {"\xF1"
       "foo\xF1\x80"
       "bar\xF1\x80\x80"
       "baz",
       R + "foo" + R + "bar" + R + "baz"},
      {"\xF4"
       "foo\xF4\x80"
       "bar\xF4\xBF"
       "baz",
       R + "foo" + R + "bar" + R + R + "baz"},
      {"\xF0\x80\x80\x80"
       "foo\xF0\x90\x80\x80"
       "bar",
       R + R + R + R +
           "foo\xF0\x90\x80\x80"
           "bar"},
      {"\xF0\x90\x80"
       "foo",
       R + "foo"},
      // Surrogates encoded in UTF-8.
      {"\xED\xA0\x80"
       "foo\xED\xBF\xBF"
       "bar",
       R + R + R + "foo" + R + R + R + "bar"},
      // Overlong forms.
      {"\xC0\x80", R + R},
      {"\xC1\xBF", R + R},
      {"\xE0\x80\xAF", R + R + R},
      {"\xF0\x80\x80\xAF", R + R + R + R},
      {"\xF8\x88\x80\x80\x80", R + R + R + R + R},
      // Above U+10FFFF.
      {"\xF4\x90\x80\x80", R + R + R + R},
      // The example of the Unicode standard, section 3.9.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      // Truncated at the end of the input.
      {"ab\xE2\x82", "ab" + R},
      {"\xF0\x9F\x98", R},
      // Lone continuation bytes and 0xFE/0xFF.
      {"\x80\xBF\xFE\xFF", R + R + R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_utf8_lossy(c.input), c.expected) << ::testing::PrintToString(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << ::testing::PrintToString(c.input);
    EXPECT_EQ(scalar_count(c.input), scalar_count(c.expected)) << ::testing::PrintToString(c.input);
  }
}

TEST(Utf8, ValidSequencesAtTheRangeLimits) {
  for (const std::string s :
       {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(is_valid_utf8(s)) << ::testing::PrintToString(s);
    EXPECT_EQ(scalar_count(s), 1u);
  }
}

TEST(Utf8, ScalarCountCountsScalarsNotBytes) {
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(scalar_count("h\xC3\xA9llo"), 5u);                          // héllo
  EXPECT_EQ(scalar_count("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), 3u);  // 日本語
  EXPECT_EQ(scalar_count("\xF0\x9F\x98\x80!"), 2u);                     // 😀!
  EXPECT_EQ(scalar_count("e\xCC\x81"), 2u);                             // e + combining acute
}

TEST(Utf8, DecodeNextAdvancesPastEachSequence) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82z";
  std::size_t pos = 0;
  std::vector<std::pair<char32_t, std::size_t>> seen;
  while (pos < text.size()) {
    const char32_t c = decode_next(text, pos);
    seen.emplace_back(c, pos);
  }
  const std::vector<std::pair<char32_t, std::size_t>> expected = {
      {U'a', 1}, {U'\u00E9', 3}, {U'\u20AC', 6}, {U'\U0001F600', 10}, {U'\uFFFD', 12}, {U'z', 13}};
  EXPECT_EQ(seen, expected);
}

TEST(Utf8, EncodesAndRoundTrips) {
  const std::u32string scalars = U"a\u00E9\u20AC\U0001F600\U0010FFFF";
  const std::string utf8 = to_utf8(scalars);
  EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(to_utf32(utf8), scalars);

  // Values that are not scalar values never produce invalid UTF-8.
  std::string out;
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, R + R);
  EXPECT_EQ(to_utf32("\xFF"
                     "a"),
            U"\uFFFDa");
}

}  // namespace
}  // namespace murmurpad::unicode

#include "unicode/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::unicode {
namespace {

struct CharsetCase {
  std::string charset;
  std::string bytes;
  std::string expected;  // UTF-8
};

TEST(Charset, DecodesByTheNamedEncoding) {
  const std::vector<CharsetCase> cases = {
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"latin1", "\xC4pfel", "\xC3\x84pfel"},
      {"windows-1252", "\x80 5", "\xE2\x82\xAC 5"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"gbk", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF8",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // No name, or one no encoding answers to: UTF-8.
      {"", "caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xEF\xBF\xBD"},
      {"no-such-charset", "caf\xC3\xA9", "caf\xC3\xA9"},
      // What the encoding cannot map becomes U+FFFD, never its own substitute byte.
      {"US-ASCII", "caf\xE9", "caf\xEF\xBF\xBD"},
      {"Shift_JIS",
       "a\x85\x40"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const CharsetCase& c : cases) {
    EXPECT_EQ(decode_to_utf8(c.bytes, c.charset), c.expected) << c.charset << " " << c.bytes;
  }
}

}  // namespace
}  // namespace murmurpad::unicode

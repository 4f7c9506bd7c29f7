/*
 * Checks that parse_uuid brings the hyphenated, plain, braced and urn:uuid: spellings of one UUID
 * to the same lower-case hyphenated text, and that a refusal carries an error telling a wrong
 * length, grouping or character apart.
 */
#include "commands/uuid_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmurpad::commands {
namespace {

TEST(UuidText, TheFormsOfAUuidAndWhatIsWrongWithOthers) {
  const std::string canonical = "6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b";
  for (const std::string_view text :
       {"6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "6F1C2A3B4C5D4E6F8A9B0C1D2E3F4A5B",
        "{6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}", "urn:uuid:6F1C2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B",
        "{6f1c2a3b4c5d4e6f8a9b0c1d2e3f4a5b}"}) {
    EXPECT_EQ(parse_uuid(text).value_or("refused"), canonical) << text;
  }
  struct Refused {
    std::string_view text;
    std::string_view cause;
  };
  // The right length is not enough: in "6f1c2a3b4-c5d-…" all 36 characters are there, but the
  // first hyphen follows nine digits instead of eight. The unclosed brace makes 37 characters, so
  // that text fails on its length.
  const Refused refused[] = {
      {"123",
       "invalid length: expected 32 hexadecimal digits or 36 characters with hyphens, "
       "found 3 characters"},
      {"", "invalid length"},
      {"6f1c2a3b4-c5d-4e6f-8a9b-0c1d2e3f4a5b", "invalid group"},
      {"6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5g", "invalid character"},
      {"6f1c2a3b-4c5d-4e6f-8a9b_0c1d2e3f4a5b", "invalid group"},
      {"{6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "invalid length"},
  };
  for (const Refused& r : refused) {
    Result<std::string> parsed = parse_uuid(r.text);
    ASSERT_FALSE(parsed) << r.text;
    EXPECT_TRUE(parsed.error().starts_with(r.cause)) << parsed.error();
  }
}

}  // namespace
}  // namespace murmurpad::commands

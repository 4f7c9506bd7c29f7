/*
 * Table-driven checks of two crash-capture helpers, one reading yes/no words and one printing
 * seconds and nanoseconds since 1970 as text, where each row runs under a trace that names it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crash/qa_panic.hpp"
#include "crash/timestamp.hpp"

namespace murmurpad::crash {
namespace {

TEST(ParseBoolish, KnowsTheWordsWhateverTheirCaseAndSurroundingBlanks) {
  struct Case {
    std::string text;
    std::optional<bool> expected;
  };
  // Unknown words give nullopt rather than false, and the whole trimmed word has to match: "true1"
  // and "y" are both unknown.
  const Case cases[] = {
      {"1", true},
      {"true", true},
      {" Yes ", true},
      {"ON", true},
      {"Enabled\n", true},
      {"0", false},
      {"FALSE", false},
      {"\tno", false},
      {"off", false},
      {"disabled", false},
      {"maybe", std::nullopt},
      {"", std::nullopt},
      {"y", std::nullopt},
      {"2", std::nullopt},
      {"true1", std::nullopt},
      // U+3000 IDEOGRAPHIC SPACE is white space too.
      {"\u3000on\u3000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_boolish(c.text), c.expected);
  }
}

TEST(CrashTimestamp, IsRfc3339InUtcWithOnlyTheFractionItNeeds) {
  struct Case {
    long long seconds;
    long long nanoseconds;
    std::string expected;
  };
  // The fraction takes no digits, three, six or nine: 500'000'000 ns prints .500 and 1 ns prints
  // all nine. Nanoseconds count forward before 1970 too, so -1 s plus 999'999'999 ns is one
  // nanosecond before the epoch.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {1'769'903'999, 0, "2026-01-31T23:59:59+00:00"},
      {1'709'210'096, 500'000'000, "2024-02-29T12:34:56.500+00:00"},
      {951'868'800, 123'456'000, "2000-03-01T00:00:00.123456+00:00"},
      {4'107'538'800, 1, "2100-02-28T23:00:00.000000001+00:00"},
      {-1, 999'999'999, "1969-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_crash_timestamp(c.seconds, c.nanoseconds).view(), c.expected);
  }
}

}  // namespace
}  // namespace murmurpad::crash

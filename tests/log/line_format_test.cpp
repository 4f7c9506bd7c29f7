/*
 * Pins the exact text that format_utc_timestamp and format_line produce by comparing whole
 * strings. The times are built from calendar dates through at(), so no result depends on the
 * machine's clock or time zone. The line cases run from a bare record to one inside nested spans,
 * so a change in spacing, order or punctuation shows up as a mismatch.
 */
#include "log/line_format.hpp"

#include <gtest/gtest.h>

namespace murmurpad::log {
namespace {

using std::chrono::sys_days;

// sys_days counts days in UTC, so adding the offset needs no time zone conversion.
std::chrono::system_clock::time_point at(int year, unsigned month, unsigned day,
                                         std::chrono::microseconds since_midnight) {
  return sys_days{std::chrono::year{year} / month / day} + since_midnight;
}

TEST(LineFormatTest, TimestampIsUtcWithMicroseconds) {
  using namespace std::chrono;
  EXPECT_EQ(format_utc_timestamp(
                at(2026, 1, 31, hours{23} + minutes{59} + seconds{59} + microseconds{999999})),
            "2026-01-31T23:59:59.999999Z");
  EXPECT_EQ(format_utc_timestamp(at(1999, 12, 1, microseconds{42})), "1999-12-01T00:00:00.000042Z");
  // Nanoseconds are cut, never rounded into the next second.
  EXPECT_EQ(format_utc_timestamp(sys_days{year{2024} / 2 / 29} + seconds{1} - nanoseconds{1}),
            "2024-02-29T00:00:00.999999Z");
}

TEST(LineFormatTest, LinesCarryLevelSpansTargetMessageAndFields) {
  using namespace std::chrono;
  const auto time = at(2026, 1, 31, hours{8} + minutes{15} + seconds{2} + microseconds{123456});
  const auto root = make_span(Level::info, "t", "request", {{"id", "7"}, {"kind", "batch"}});
  const auto child = make_span(Level::info, "t", "upload", {}, root);

  struct Case {
    Record record;
    std::string_view line;
  };
  // Levels are right-aligned to five characters: two blanks stand before INFO and WARN, one before
  // ERROR. Spans print outermost first, and one without fields, such as upload, gets no braces. An
  // empty message still leaves the blank after "a:".
  const Case cases[] = {
      {{Level::info, "murmurpad::net", "sent", {{"bytes", "512"}}, nullptr, time, "main"},
       "2026-01-31T08:15:02.123456Z  INFO murmurpad::net: sent bytes=512"},
      {{Level::error, "a", "failed", {}, child, time, ""},
       "2026-01-31T08:15:02.123456Z ERROR request{id=7 kind=batch}:upload: a: failed"},
      {{Level::trace, "a", "x", {{"k", "v"}, {"n", "1"}}, root, time, ""},
       "2026-01-31T08:15:02.123456Z TRACE request{id=7 kind=batch}: a: x k=v n=1"},
      {{Level::warn, "a", "", {}, nullptr, time, ""}, "2026-01-31T08:15:02.123456Z  WARN a: "},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(c.record), c.line);
}

}  // namespace
}  // namespace murmurpad::log

/*
 * Pins the console text of a log record in both layouts, and how an optional setting string
 * chooses between them. The layout tests take a record with a fixed time, message and fields, vary
 * its span and location, and compare the formatted text. Compact puts the span before the target
 * on a single line; pretty adds a location line and one line for each span, following the parent
 * links outwards.
 */
#include "log/console_format.hpp"

#include <gtest/gtest.h>

namespace murmurpad::log {
namespace {

using namespace std::chrono;

// Passing nullptr gives a record without a span. The location is not set here, so tests of the
// pretty layout set it themselves.
Record sample(SpanRef span) {
  Record record;
  record.level = Level::warn;
  record.target = "murmurpad::net";
  record.message = "slow upload";
  record.fields = {{"bytes", "512"}, {"ms", "900"}};
  record.span = std::move(span);
  record.time =
      sys_days{year{2026} / 1 / 31} + hours{8} + minutes{15} + seconds{2} + microseconds{123456};
  record.thread_name = "main";
  return record;
}

TEST(ConsoleFormatTest, CompactIsOneLineWithoutSourceLocation) {
  const auto span = make_span(Level::info, "murmurpad::sessions", "session", {{"id", "7"}});
  EXPECT_EQ(format_console(sample(span), ConsoleFormat::compact),
            "2026-01-31T08:15:02.123456Z  WARN session{id=7}: murmurpad::net: slow upload "
            "bytes=512 ms=900\n");
}

TEST(ConsoleFormatTest, PrettyShowsLocationAndSpansInnermostFirst) {
  const auto outer = make_span(Level::info, "murmurpad::sessions", "session", {{"id", "7"}});
  const auto inner =
      make_span(Level::info, "murmurpad::net", "upload", {{"kind", "batch"}, {"try", "2"}}, outer);
  Record record = sample(inner);
  // Names the line of the next statement, so the two must stay adjacent; a line put between them
  // makes the expected location wrong.
  const auto line = __LINE__ + 1;
  record.location = std::source_location::current();

  EXPECT_EQ(format_console(record, ConsoleFormat::pretty),
            "  2026-01-31T08:15:02.123456Z  WARN murmurpad::net: slow upload, bytes: 512, "
            "ms: 900\n"
            "    at " +
                std::string(record.location.file_name()) + ":" + std::to_string(line) +
                "\n"
                "    in murmurpad::net::upload with kind: batch, try: 2\n"
                "    in murmurpad::sessions::session with id: 7\n"
                "\n");
}

TEST(ConsoleFormatTest, PrettyWithoutSpanOrFields) {
  Record record = sample(nullptr);
  record.fields.clear();
  record.level = Level::info;
  record.location = std::source_location::current();
  const std::string text = format_console(record, ConsoleFormat::pretty);
  // The pretty layout prints the file name as source_location reports it, so this needs a build
  // that gives the compiler a path relative to the project root. The line number is left out of
  // the match.
  EXPECT_TRUE(
      text.starts_with("  2026-01-31T08:15:02.123456Z  INFO murmurpad::net: slow upload\n"
                       "    at tests/log/console_format_test.cpp:"))
      << text;
  EXPECT_TRUE(text.ends_with("\n\n")) << text;
  // One newline each for the message, the location and the closing blank line; a span would add
  // another.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(ConsoleFormatTest, JsonInAnyCaseSelectsCompact) {
  // The whole string must equal "json" apart from case. Surrounding blanks are not trimmed, so "
  // json" selects pretty, as do an unset and an empty value.
  const std::pair<std::optional<std::string>, ConsoleFormat> cases[] = {
      {std::nullopt, ConsoleFormat::pretty}, {"json", ConsoleFormat::compact},
      {"JSON", ConsoleFormat::compact},      {"jSoN", ConsoleFormat::compact},
      {" json", ConsoleFormat::pretty},      {"json ", ConsoleFormat::pretty},
      {"jsonl", ConsoleFormat::pretty},      {"", ConsoleFormat::pretty},
      {"pretty", ConsoleFormat::pretty},
  };
  for (const auto& [value, format] : cases) {
    EXPECT_EQ(console_format_from(value), format) << value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace murmurpad::log

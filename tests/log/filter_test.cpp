/*
 * Checks the filter language by itself: parsing comma-separated directives, matching a level and
 * target against them, refusing bad input, and finding the most verbose level a filter can let
 * through. The tests are mostly tables whose rows are parsed afresh, so no state passes from one
 * row to another. Filters are queried directly, without a sink or any log record.
 */
#include <gtest/gtest.h>

#include "log/log.hpp"

namespace murmurpad::log {
namespace {

// One question to a filter: with these directives, is a record of this level and target let
// through?
struct MatchCase {
  std::string_view directives;
  Level level;
  std::string_view target;
  bool enabled;
};

TEST(FilterTest, DirectivesMatchTargetsOnPathBoundaries) {
  // For "info,a::b=error,a=trace" and target "a::b::c", both "a" and "a::b" match. The longer one
  // wins, and its "error" refuses a warning. For "a::c" only "a" matches, so even a trace passes.
  const MatchCase cases[] = {
      {"info", Level::info, "anything", true},
      {"info", Level::debug, "anything", false},
      {"info", Level::error, "anything", true},
      {"warn", Level::info, "murmurpad", false},
      {"trace", Level::trace, "x", true},
      // A target covers itself and its "::" children, never a longer name.
      {"warn,murmurpad=debug", Level::debug, "murmurpad", true},
      {"warn,murmurpad=debug", Level::debug, "murmurpad::audio", true},
      {"warn,murmurpad=debug", Level::debug, "murmurpad_speech", false},
      {"warn,murmurpad=debug", Level::debug, "murmurpad:audio", false},
      {"warn,murmurpad=debug", Level::debug, "murmur", false},
      {"warn,murmurpad::audio=debug", Level::debug, "murmurpad", false},
      // The longest matching target wins, whatever the order.
      {"info,a=trace,a::b=error", Level::warn, "a::b::c", false},
      {"info,a::b=error,a=trace", Level::warn, "a::b::c", false},
      {"info,a::b=error,a=trace", Level::trace, "a::c", true},
      // Without a bare level, unmatched targets get errors only.
      {"a=trace", Level::warn, "b", false},
      {"a=trace", Level::error, "b", true},
      {"a=trace", Level::trace, "a", true},
      // Off silences a target completely; the rest keeps the bare level.
      {"info,murmurpad::file_only=off", Level::error, "murmurpad::file_only", false},
      {"info,murmurpad::file_only=off", Level::info, "murmurpad::file", true},
      {"off", Level::error, "x", false},
      {"off,a=info", Level::info, "a::b", true},
      // The last bare level and the last directive for the same target win.
      {"error,debug", Level::debug, "x", true},
      {"a=error,a=debug", Level::debug, "a", true},
      // Level names ignore ASCII case; targets do not.
      {"WARN,Net=Debug", Level::warn, "x", true},
      {"WARN,Net=Debug", Level::debug, "Net", true},
      {"WARN,Net=Debug", Level::debug, "net", false},
      // Blanks around directives and around "=" are ignored.
      {" warn , a = debug ", Level::debug, "a", true},
  };
  for (const auto& c : cases) {
    const auto filter = Filter::parse(c.directives);
    // Must be an ASSERT, since the filter is dereferenced next; the message names the row that
    // failed.
    ASSERT_TRUE(filter.has_value()) << c.directives << ": " << filter.error();
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled)
        << "'" << c.directives << "' " << level_name(c.level) << " " << c.target;
  }
}

TEST(FilterTest, RefusesInvalidDirectivesNamingThem) {
  // One bad directive refuses the whole text, even beside valid ones such as "info". The second
  // column is a part of the error that must appear: the directive in quotes, or "empty directive"
  // where there is nothing to quote. Numbers and longer spellings such as "warning" are not
  // levels.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "empty directive"},
      {"   ", "empty directive"},
      {"info,", "empty directive"},
      {"info,,a=debug", "empty directive"},
      {"verbose", "'verbose'"},
      {"info,a=loud", "'a=loud'"},
      {"a=b=c", "'a=b=c'"},
      {"=debug", "'=debug'"},
      {"a=", "'a='"},
      {"warning", "'warning'"},
      {"3", "'3'"},
  };
  for (const auto& [directives, expected] : cases) {
    const auto filter = Filter::parse(directives);
    ASSERT_FALSE(filter.has_value()) << "'" << directives << "' was accepted";
    EXPECT_NE(filter.error().find(expected), std::string::npos)
        << "'" << directives << "': " << filter.error();
  }
}

// A default-constructed filter behaves like a parsed "info" and also reports that as its text.
TEST(FilterTest, KeepsTheTextAndDefaultsToInfo) {
  EXPECT_EQ(Filter().text(), "info");
  EXPECT_TRUE(Filter().enabled(Level::info, "x"));
  EXPECT_FALSE(Filter().enabled(Level::debug, "x"));
  EXPECT_EQ(Filter::parse("warn,a=debug")->text(), "warn,a=debug");
}

TEST(FilterTest, MostVerboseLevelCoversEveryDirective) {
  // A record more verbose than this level can be refused without looking at its target. An empty
  // result means that nothing passes at all. "a=off" still yields error, because without a bare
  // level other targets keep their errors; "off,a=off" closes that way too.
  const std::pair<std::string_view, std::optional<Level>> cases[] = {
      {"info", Level::info},   {"warn,a=debug", Level::debug}, {"trace,a=off", Level::trace},
      {"off", std::nullopt},   {"off,a=off", std::nullopt},    {"off,a=warn", Level::warn},
      {"a=warn", Level::warn}, {"a=off", Level::error},  // other targets still get errors
  };
  for (const auto& [directives, expected] : cases) {
    EXPECT_EQ(Filter::parse(directives)->most_verbose_level(), expected) << directives;
  }
}

// Names come back in upper case and without padding; the alignment seen in console lines is added
// by the formatter.
TEST(FilterTest, LevelNames) {
  EXPECT_EQ(level_name(Level::trace), "TRACE");
  EXPECT_EQ(level_name(Level::debug), "DEBUG");
  EXPECT_EQ(level_name(Level::info), "INFO");
  EXPECT_EQ(level_name(Level::warn), "WARN");
  EXPECT_EQ(level_name(Level::error), "ERROR");
}

}  // namespace
}  // namespace murmurpad::log

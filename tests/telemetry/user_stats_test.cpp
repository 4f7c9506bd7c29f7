/*
 * Checks how a usage-statistics record is written as JSON, read back and refused when malformed,
 * and how the timestamps inside it are formatted and parsed. Writer tests compare whole texts with
 * golden files, while reader tests edit one small valid document as a string. Errors are compared
 * with their line and column, so the layout of that small document is part of what the tests
 * expect.
 */
#include "telemetry/user_stats.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A missing file is recorded as a failure and read as an empty text, so the calling test still
// runs to its comparison. EXPECT is needed here because the ASSERT macros return without a value,
// which a function returning a string does not allow.
std::string golden(std::string_view name) {
  const char* source_dir = std::getenv("MURMURPAD_SOURCE_DIR");
  // Without the environment variable the path is relative, so the tests must then run from the
  // source root.
  const fs::path path =
      fs::path(source_dir != nullptr ? source_dir : ".") / "tests/telemetry/golden" / name;
  auto text = murmurpad::testing::read_file(path);
  EXPECT_TRUE(text.has_value()) << "missing golden file " << path;
  return text.value_or("");
}

Timestamp at(sys_days day, nanoseconds time_of_day) {
  return Timestamp(day + time_of_day);
}

// The record the golden file "full_user_stats.json" holds.
UserStats full_record() {
  UserStats stats;
  // 2^64 - 1 has no exact double form, so a writer or reader that passed it through floating point
  // would change it.
  stats.total_characters = 18446744073709551615u;
  stats.total_recordings = 42;
  stats.first_use_date = at(2024y / 1 / 15, 9h + 30min);
  stats.last_use_date = at(2024y / 3 / 1, 18h + 5min + 7s + 250ms);
  stats.daily_streak = 3;
  stats.daily_streak_days = 3;
  stats.weekly_streak = 2;
  stats.weekly_streak_start = at(2024y / 2 / 19, 0h);
  stats.average_cpm = 187.7f;
  stats.total_minutes_saved = 12.5f;
  // With the 250 ms of last_use_date, the 1 us and 123456789 ns here make the record hold
  // timestamps with three, six and nine fraction digits beside those with none.
  stats.daily_usage = {
      {.date = at(2024y / 2 / 29, 7h + 1us), .characters_count = 120, .recordings_count = 2},
      {.date = at(2024y / 3 / 1, 8h + 123456789ns), .characters_count = 300, .recordings_count = 5},
  };
  stats.language_stats["en"] = {.total_characters = 400,
                                .total_recordings = 6,
                                .average_cpm = 180.0f,
                                .total_minutes_saved = 10.0f};
  stats.language_stats["zh"] = {.total_characters = 20,
                                .total_recordings = 1,
                                .average_cpm = 0.7f,
                                .total_minutes_saved = 2.5f};
  stats.last_detected_language = "zh";
  stats.achievements = {
      .completed_ids = {"milestone_classic_story"},
      .pending_notifications = {},
      .completed_details = {{"milestone_classic_story", "累计字符达到 180,000 字"}},
      .last_unlocked_at = at(2024y / 2 / 1, 10h),
      .last_viewed_at = at(2024y / 2 / 2, 10h),
      .last_viewed_ids = {"milestone_classic_story"},
  };
  stats.share_stats = {
      .total_shares = 4,
      .daily_shares = 1,
      .weekly_shares = 2,
      .last_counted_at = at(2024y / 3 / 1, 12h),
      .last_daily_reset = Date(2024y / 3 / 1),
      .last_week_year = 2024,
      .last_week_number = 9,
  };
  return stats;
}

constexpr std::string_view kRequiredOnly = R"({
  "total_characters": 5, "total_recordings": 1,
  "first_use_date": "2024-01-01T00:00:00Z", "last_use_date": "2024-01-01T00:00:00Z",
  "daily_streak": 1, "daily_streak_days": 1, "weekly_streak": 1,
  "average_cpm": 60, "total_minutes_saved": 0.5,
  "daily_usage": [], "language_stats": {}
})";

// kRequiredOnly with `extra` members added at the end of the top-level object.
std::string required_plus(std::string_view extra) {
  std::string text(kRequiredOnly);
  text.insert(text.rfind('}'), std::string(",") + std::string(extra));
  return text;
}

// The golden text is fixed, so a default record must not take its dates from the clock.
TEST(UserStatsFile, NewRecordIsWrittenInTheFileForm) {
  EXPECT_EQ(user_stats_to_pretty(UserStats{}), golden("new_user_stats.json"));
}

// The golden comparison catches a wrong key or order that a round trip alone would miss, because a
// writer and reader can agree on the same mistake.
TEST(UserStatsFile, EveryFieldIsWrittenInOrderAndReadsBack) {
  const std::string text = user_stats_to_pretty(full_record());
  EXPECT_EQ(text, golden("full_user_stats.json"));
  auto read = parse_user_stats(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, full_record());
}

TEST(UserStatsFile, OnlyTheRequiredKeysGiveDefaultsForTheRest) {
  auto read = parse_user_stats(kRequiredOnly);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->total_characters, 5u);
  EXPECT_FLOAT_EQ(read->average_cpm, 60.0f);
  EXPECT_EQ(read->weekly_streak_start, std::nullopt);
  EXPECT_EQ(read->last_detected_language, std::nullopt);
  EXPECT_EQ(read->achievements, AchievementState{});
  EXPECT_EQ(read->share_stats, ShareStats{});
}

// One extreme rate must not cost every statistic: what the writer stores reads back equal, and a
// hand-edited number beyond the float range reads as the largest float.
TEST(UserStatsFile, ExtremeRatesAreStoredAsNumbersThatReadBack) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  const struct {
    float computed;
    float stored;
  } cases[] = {
      {kLargest, kLargest},
      {-kLargest, -kLargest},
      {std::numeric_limits<float>::infinity(), kLargest},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.computed);
    UserStats stats = full_record();
    stats.average_cpm = c.computed;
    stats.language_stats["en"].total_minutes_saved = c.computed;
    const std::string text = user_stats_to_pretty(stats);
    // JSON has no infinity or NaN; this catches a rate written as null instead of a number.
    EXPECT_EQ(text.find("null,"), std::string::npos) << text;
    auto read = parse_user_stats(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->average_cpm, c.stored);
    EXPECT_EQ(read->language_stats["en"].total_minutes_saved, c.stored);
    // A second write must give the same text, so repeated loading and saving does not drift.
    EXPECT_EQ(user_stats_to_pretty(*read), text);
  }
  // 3.4028235e38 is the usual short form of the largest float, yet as a double it lies slightly
  // above it (about 3.40282347e38). It must come back as that float and not as infinity.
  for (std::string_view number : {"1e59", "3.4028235e38", "-1e39"}) {
    SCOPED_TRACE(number);
    std::string text(kRequiredOnly);
    // Replaces the first "60" in the document, so those digits must not appear before the
    // average_cpm value.
    text.replace(text.find("60"), 2, number);
    auto read = parse_user_stats(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->average_cpm, number.front() == '-' ? -kLargest : kLargest);
    auto again = parse_user_stats(user_stats_to_pretty(*read));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *read);
  }
}

// An empty achievements object equals the default state, while share_stats must bring its three
// counters. "note" shows that unknown keys are skipped inside nested records too, and
// "daily_usage_extra" that a key which merely begins like a known one is still unknown.
TEST(UserStatsFile, EmptyNestedRecordsAndUnknownKeysAreAccepted) {
  auto read = parse_user_stats(required_plus(
      R"("achievements": {}, "future": [1, 2], "share_stats": {"total_shares": 2,
         "daily_shares": 1, "weekly_shares": 1, "note": "x"},
         "daily_usage_extra": {"date": 1})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->achievements, AchievementState{});
  EXPECT_EQ(read->share_stats.total_shares, 2u);
  // Unknown keys are gone at the next write.
  const std::string written = user_stats_to_pretty(*read);
  EXPECT_EQ(written.find("future"), std::string::npos);
  EXPECT_EQ(written.find("note"), std::string::npos);
}

TEST(UserStatsFile, OffsetsAreReadAsTheSameInstantAndWrittenInUtc) {
  std::string text(kRequiredOnly);
  const std::string original = R"("first_use_date": "2024-01-01T00:00:00Z")";
  // The searched member must match kRequiredOnly character for character; otherwise find gives
  // npos and replace throws. 09:00 at +09:00 is 00:00 UTC.
  text.replace(text.find(original), original.size(),
               R"("first_use_date": "2024-03-01T09:00:00+09:00")");
  auto read = parse_user_stats(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(format_timestamp(read->first_use_date), "2024-03-01T00:00:00Z");
  EXPECT_NE(user_stats_to_pretty(*read).find(R"("first_use_date": "2024-03-01T00:00:00Z")"),
            std::string::npos);
}

TEST(UserStatsFile, BadContentIsRefusedWithThePositionedMessage) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A missing field is reported at the brace that closes its object, a wrong type or range at the
  // last character of the value, and a bad date string one column past its closing quote. February
  // 30 has every part within its range but is no calendar day, so its message differs from that
  // for hour 24.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"total_characters": 1})", "missing field `total_recordings` at line 1 column 23"},
      {required_plus(R"("total_characters": 7)"),
       "duplicate field `total_characters` at line 7 column 19"},
      {required_plus(R"("share_stats": {"total_shares": 1, "daily_shares": 1})"),
       "missing field `weekly_shares` at line 7 column 54"},
      {required_plus(R"("achievements": null)"),
       "invalid type: unit value, expected struct AchievementState at line 7 column 21"},
      {std::string(kRequiredOnly) + " x", "trailing characters at line 7 column 3"},
      {required_plus(
           R"("share_stats": {"total_shares": -1, "daily_shares": 0, "weekly_shares": 0})"),
       "invalid value: integer `-1`, expected u32 at line 7 column 35"},
      {required_plus(
           R"("share_stats": {"total_shares": 4294967296, "daily_shares": 0, "weekly_shares": 0})"),
       "invalid value: integer `4294967296`, expected u32 at line 7 column 43"},
      {required_plus(R"("weekly_streak_start": 1.5)"),
       "invalid type: floating point `1.5`, expected an RFC 3339 formatted date and time string at "
       "line 7 column 27"},
      {required_plus(R"("weekly_streak_start": "2024-02-30T00:00:00Z")"),
       "no possible date and time matching input at line 7 column 47"},
      {required_plus(R"("weekly_streak_start": "2024-01-01 00:00")"),
       "premature end of input at line 7 column 43"},
      {required_plus(R"("weekly_streak_start": "2024-01-01T00:00:00")"),
       "premature end of input at line 7 column 46"},
      {required_plus(R"("weekly_streak_start": "2024-01-01T24:00:00Z")"),
       "input is out of range at line 7 column 47"},
      {required_plus(R"("share_stats": {"total_shares": 0, "daily_shares": 0, "weekly_shares": 0,
       "last_daily_reset": "2024-3-1"})"),
       "input contains invalid characters at line 8 column 38"},
  };
  for (const Case& c : cases) {
    auto read = parse_user_stats(c.text);
    // Must stop the test here, since the next line reads the error, which exists only after a
    // refusal.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(StatsTime, InstantsCarryZeroThreeSixOrNineFractionDigits) {
  const sys_days day = 2024y / 3 / 1;
  EXPECT_EQ(format_timestamp(at(day, 8h)), "2024-03-01T08:00:00Z");
  EXPECT_EQ(format_timestamp(at(day, 8h + 20ms)), "2024-03-01T08:00:00.020Z");
  EXPECT_EQ(format_timestamp(at(day, 8h + 20us)), "2024-03-01T08:00:00.000020Z");
  EXPECT_EQ(format_timestamp(at(day, 8h + 20ns)), "2024-03-01T08:00:00.000000020Z");
  // This instant is -500 ms from 1970. The seconds must be rounded down to -1 with a fraction of
  // +500 ms; rounding toward zero would land in 1970.
  EXPECT_EQ(format_timestamp(at(1969y / 12 / 31, 23h + 59min + 59s + 500ms)),
            "1969-12-31T23:59:59.500Z");
}

TEST(StatsTime, ParsingAcceptsRfc3339FormsAndConvertsToUtc) {
  struct Case {
    std::string_view text;
    std::string_view utc;
  };
  // The offset is subtracted to reach UTC: 08:00 at -01:30 becomes 09:30, and 00:30 at +01:00
  // moves back to 23:30 on the leap day. Of ten fraction digits the first nine are kept.
  const Case cases[] = {
      {"2024-03-01T08:00:00Z", "2024-03-01T08:00:00Z"},
      {"2024-03-01t08:00:00z", "2024-03-01T08:00:00Z"},
      {"2024-03-01T08:00:00.5-01:30", "2024-03-01T09:30:00.500Z"},
      {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00Z"},
      {"2024-03-01T08:00:00.1234567891Z", "2024-03-01T08:00:00.123456789Z"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_timestamp(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(format_timestamp(*parsed), c.utc) << c.text;
  }
  EXPECT_EQ(parse_timestamp("2024-03-01T08:00:00Zjunk").error(), "trailing input");
  // A signed 64-bit count of nanoseconds from 1970 ends in the year 2262, so a well-formed later
  // date has to be refused, not wrapped round.
  EXPECT_EQ(parse_timestamp("3000-01-01T00:00:00Z").error(), "input is out of range");
}

}  // namespace
}  // namespace murmurpad::telemetry

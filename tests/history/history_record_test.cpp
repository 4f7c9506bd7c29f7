/*
 * Checks how a history record turns into JSON and back, calling the functions directly without
 * files or a running program. record_json and records_json write records, and parse_records reads
 * a list of them or returns an error that says what was wrong and where. Timestamps have their own
 * pair of functions, which convert offsets to UTC and refuse what a time point cannot hold.
 * repair_record then fills in texts that a record lacks. The tests share no state and can run in
 * any order.
 */
#include "history/history_record.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace murmurpad::history {
namespace {

// Just three fields are set, so the rest show how defaults are written. The value is an
// ordered_json because its member order is part of what is checked.
TEST(HistoryRecordJson, WritesAllKeysInOrderWithNullsAndRawText) {
  HistoryRecord record;
  record.id = "r1";
  record.text = "é\n\"ok\"";
  record.timestamp = *parse_timestamp("2025-01-06T08:30:15Z");
  const nlohmann::ordered_json value = record_json(record);
  std::vector<std::string> keys;
  int nulls = 0;
  for (const auto& [key, member] : value.items()) {
    keys.push_back(key);
    // Optional fields without a value are written as null and not left out: 12 of the 25 members
    // here.
    nulls += member.is_null() ? 1 : 0;
  }
  const std::vector<std::string> expected{"id",
                                          "session_id",
                                          "timestamp",
                                          "text",
                                          "original_text",
                                          "ai_polished_text",
                                          "rejected_polished_text",
                                          "is_ai_polished",
                                          "user_edit_before_text",
                                          "user_edit_after_text",
                                          "hotwords",
                                          "confusable_words",
                                          "duration_ms",
                                          "language",
                                          "detected_language",
                                          "model",
                                          "provider_id",
                                          "segments_count",
                                          "audio_path",
                                          "style_id",
                                          "app_name",
                                          "window_title",
                                          "input_title",
                                          "input_mode",
                                          "scene_type"};
  // Comparing the whole list catches a key that is added, dropped or moved.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(nulls, 12);
  const std::string text = json::to_compact(value);
  // The é stays as plain UTF-8 rather than a numeric escape, while the line break and the quotes
  // are escaped.
  EXPECT_NE(text.find(R"("text":"é\n\"ok\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("hotwords":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("input_mode":"transcription","scene_type":"other")"), std::string::npos);
}

TEST(HistoryRecordJson, TimestampsKeepOnlyTheFractionTheyNeed) {
  // A fraction is written with 0, 3, 6 or 9 digits, the fewest that lose nothing: .12 becomes
  // .120, and a single nanosecond needs all nine. Offsets are applied and may change the day:
  // 23:30 at -01:30 is 01:00 the next day. The last case lies before 1970, where the count is
  // negative; rounding toward zero there would land on the wrong second.
  const struct {
    const char* read;
    const char* written;
  } cases[] = {
      {"2025-01-06T08:30:15Z", "2025-01-06T08:30:15Z"},
      {"2025-01-06T08:30:15.120Z", "2025-01-06T08:30:15.120Z"},
      {"2025-01-06T08:30:15.12Z", "2025-01-06T08:30:15.120Z"},
      {"2025-01-06T08:30:15.000001Z", "2025-01-06T08:30:15.000001Z"},
      {"2025-01-06T08:30:15.000000001Z", "2025-01-06T08:30:15.000000001Z"},
      {"2025-01-06T16:30:15+08:00", "2025-01-06T08:30:15Z"},
      {"2025-01-05T23:30:00-01:30", "2025-01-06T01:00:00Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
  };
  for (const auto& c : cases) {
    std::optional<Timestamp> time = parse_timestamp(c.read);
    ASSERT_TRUE(time) << c.read;
    EXPECT_EQ(format_timestamp(*time), c.written) << c.read;
  }
  // The refused forms are, in order: no zone, a blank for the T with no seconds, a day that does
  // not exist, hour 24, a point without digits, text after the zone and an offset without its
  // colon.
  for (const char* bad :
       {"2025-01-06T08:30:15", "2025-01-06 08:30", "2025-02-30T00:00:00Z", "2025-01-06T24:00:00Z",
        "2025-01-06T08:30:15.Z", "2025-01-06T08:30:15Zx", "2025-01-06T08:30:15+0800",
        // Beyond what a nanosecond time point holds (it would overflow, not just be wrong).
        "7024-01-06T08:30:15Z", "1000-01-06T08:30:15Z"}) {
    EXPECT_FALSE(parse_timestamp(bad)) << bad;
  }
}

TEST(HistoryRecordJson, ReadsDefaultsUnknownKeysAndThePositionalForm) {
  // An empty object is a valid record: each field falls back to its default, and the time to the
  // start of 1970.
  Result<std::vector<HistoryRecord>> empty = parse_records("[{}]");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->front(), HistoryRecord{});
  EXPECT_EQ(format_timestamp(empty->front().timestamp), "1970-01-01T00:00:00Z");

  // An unknown key is skipped together with its nested value, and it is not written back. Null is
  // accepted for session_id because that field is optional.
  Result<std::vector<HistoryRecord>> extra = parse_records(
      R"([{"id":"a","session_id":null,"colour":{"x":[1]},"scene_type":"work","input_mode":"command"}])");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_FALSE(extra->front().session_id);
  EXPECT_EQ(extra->front().scene_type, SceneType::Work);
  EXPECT_EQ(extra->front().input_mode, InputMode::Command);
  EXPECT_EQ(json::to_compact(record_json(extra->front())).find("colour"), std::string::npos);

  // A record may also be a plain list, its values taken in field order. Here four are given, and
  // the fields after them keep their defaults. The order of the fields is thus part of the format:
  // a new one in the middle would shift the values of such lists.
  Result<std::vector<HistoryRecord>> positional =
      parse_records(R"([["p1", "s1", "2025-01-06T08:30:15Z", "hello"]])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->front().id, "p1");
  EXPECT_EQ(positional->front().session_id, "s1");
  EXPECT_EQ(positional->front().text, "hello");
  EXPECT_EQ(positional->front().scene_type, SceneType::Other);
}

// A duplicate key is an error and does not let the last value win. Names of variants are matched
// by case, so "Work" fails where "work" is read. Null is refused for fields that are not optional.
TEST(HistoryRecordJson, RefusesRecordsThatBreakTheirTypes) {
  const struct {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"([{"id":"a","id":"b"}])", "duplicate field `id`"},
      {R"([{"scene_type":"Work"}])", "unknown variant `Work`"},
      {R"([{"scene_type":"gaming"}])", "unknown variant `gaming`"},
      {R"([{"scene_type":null}])", "expected value"},
      {R"([{"text":null}])", "invalid type: unit value, expected a string"},
      {R"([{"duration_ms":-1}])", "invalid value: integer `-1`"},
      {R"([{"duration_ms":1.5}])", "invalid type: floating point `1.5`"},
      {R"([{"timestamp":"yesterday"}])", "input contains invalid characters"},
      {R"([{"hotwords":[1]}])", "invalid type: integer `1`"},
      {R"([5])", "expected struct HistoryRecord"},
      {R"({"id":"a"})", "invalid type: map"},
  };
  for (const auto& c : cases) {
    Result<std::vector<HistoryRecord>> read = parse_records(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_NE(read.error().find(c.reason), std::string::npos) << c.json << " -> " << read.error();
    EXPECT_NE(read.error().find("line 1 column"), std::string::npos) << read.error();
  }
}

// The edges of the weeks of 1970 to 2100, the weeks the store lists; an offset counts after it
// has moved the time to UTC.
TEST(HistoryRecordJson, ReadsOnlyTimestampsInTheWeeksTheStoreKeeps) {
  // 1969-12-29 is the Monday of the week that holds 1 January 1970, and 2101-01-02 the Sunday that
  // ends the last week of 2100. With its offset, 00:30+01:00 on that Monday is 23:30 on the Sunday
  // before and is refused. The last two cases lie near the ends of a 64-bit nanosecond count and
  // must get the range error too.
  const struct {
    const char* time;
    bool kept;
  } cases[] = {
      {"1969-12-28T23:59:59.999Z", false},      {"1969-12-29T00:00:00Z", true},
      {"2101-01-02T23:59:59.999999999Z", true}, {"2101-01-03T00:00:00Z", false},
      {"1969-12-29T00:30:00+01:00", false},     {"1969-12-28T23:30:00-01:00", true},
      {"2101-01-02T23:30:00-01:00", false},     {"1678-01-01T00:00:00+00:01", false},
      {"2261-12-31T23:59:59-23:59", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"([{"timestamp":")") + c.time + R"("}])";
    Result<std::vector<HistoryRecord>> read = parse_records(text);
  EXPECT_EQ(read.has_value(), c.kept) << c.time;
  if (!read) {
    EXPECT_NE(read.error().find("lies outside the years 1970 to 2100 that the history keeps"),
              std::string::npos)
        << c.time << " -> " << read.error();
  } else {
    // What is written reads back as the same time.
    Result<std::vector<HistoryRecord>> again = parse_records(json::to_pretty(records_json(*read)));
    ASSERT_TRUE(again) << c.time << ": " << again.error();
    EXPECT_EQ(again->front().timestamp, read->front().timestamp) << c.time;
  }
}
}

TEST(HistoryRecordJson, RepairFillsTheTextsAReaderLacks) {
  HistoryRecord record;
  record.text = "shown";
  record.is_ai_polished = true;
  // The record is marked as polished but has neither an original nor a polished text, so both are
  // filled from the text shown.
  repair_record(record);
  EXPECT_EQ(record.original_text, "shown");
  EXPECT_EQ(record.ai_polished_text, "shown");
  record.text = "edited";
  // A second repair must not touch what is already there: the text is now "edited", yet both
  // fields keep "shown". Repairing a record again is therefore harmless.
  repair_record(record);
  EXPECT_EQ(record.original_text, "shown");
  EXPECT_EQ(record.ai_polished_text, "shown");
}

}  // namespace
}  // namespace murmurpad::history

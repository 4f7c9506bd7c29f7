// The record arrays written and read straight from the text must give exactly what the JSON tree
// gives: the same bytes written, the same records read, the same errors for what is refused.
#include <gtest/gtest.h>

#include <limits>

#include "history/history_record.hpp"
#include "json/writer.hpp"

namespace murmurpad::history {
namespace {

// Three records that strain the JSON forms, shared by the writing and reading tests. The last two
// start as copies of the first, so they keep its text, and full sets a timestamp of its own. The
// plain record comes first and leaves its optional fields unset, which the test of broken UTF-8
// relies on when it alters front().
std::vector<HistoryRecord> tricky_records() {
  HistoryRecord plain;
  plain.id = "r1";
  plain.timestamp = *parse_timestamp("2025-01-06T08:30:15.120Z");
  plain.text = "hello";

  HistoryRecord escapes = plain;
  escapes.id = "quote \" backslash \\ slash /";
  escapes.session_id = "s\b\f\n\r\t";
  // The nul is appended as a char because a string literal turned into a std::string would end at
  // it. What follows the nul must survive too, so a reader or writer that stops at a nul fails
  // here.
  escapes.text = std::string("controls \x01\x1f\x7f and a nul ") + '\0' + " inside";
  // Characters of two, three and four UTF-8 bytes, with a line separator and a no-break space,
  // which JSON lets stand unescaped.
  escapes.original_text = "é 中文 😀 \u2028 \u00a0";
  escapes.ai_polished_text = "";
  escapes.is_ai_polished = true;
  escapes.hotwords = {"one"};
  escapes.confusable_words = {"a", "", "c\"d"};
  // 18446744073709551615, the largest value of 64 bits; the reading cases below refuse the number
  // one above it.
  escapes.duration_ms = std::numeric_limits<std::uint64_t>::max();
  escapes.segments_count = 0;
  escapes.input_mode = InputMode::Command;
  escapes.scene_type = SceneType::Coding;

  HistoryRecord full = plain;
  full.id = "r3";
  // A fraction of a single nanosecond needs all nine digits, so any rounding on the way out or
  // back changes the record.
  full.timestamp = *parse_timestamp("2100-12-31T23:59:59.000000001Z");
  full.rejected_polished_text = "rejected";
  full.user_edit_before_text = "before";
  full.user_edit_after_text = "after";
  full.language = "zh";
  full.detected_language = "en";
  full.model = "whisper-large-v3";
  full.provider_id = "groq";
  full.segments_count = 3;
  full.audio_path = "/tmp/a b.wav";
  full.style_id = "formal";
  full.app_name = "Editor";
  full.window_title = "notes";
  full.input_title = "title";
  full.scene_type = SceneType::Personal;
  return {plain, escapes, full};
}

TEST(RecordArrayText, WritesWhatThePrettyWriterWritesForTheRecordsJson) {
  const std::vector<HistoryRecord> records = tricky_records();
  // The records are added one at a time and finish() is called on an rvalue, so the builder is
  // given up with its text and each test makes a new one.
  RecordArrayText text;
  for (const HistoryRecord& record : records) text.add(record);
  EXPECT_EQ(std::move(text).finish(), json::to_pretty(records_json(records)));
  // With nothing added the array has neither a line break nor an indent inside it.
  EXPECT_EQ(RecordArrayText().finish(), "[]");

  // A string that is not UTF-8 is written with U+FFFD, as the writer writes it.
  HistoryRecord broken = records.front();
  // The byte FF occurs nowhere in valid UTF-8, while C3 below opens a two-byte character that
  // never gets its second byte. One is wrong in the middle of a string, the other at its very end.
  broken.text = "bad \xff byte";
  broken.hotwords = {"\xc3"};
  RecordArrayText one;
  one.add(broken);
  EXPECT_EQ(std::move(one).finish(), json::to_pretty(records_json({broken})));
}

// Each document is read by parse_records and by the strict reader alone: both accept it with the
// same records or refuse it with the same message. `plain` says whether the direct reader takes
// it (the others it leaves to the strict reader).
TEST(RecordArrayText, ReadsEveryDocumentAsTheStrictReaderDoes) {
  // The same records give two documents, one with line breaks and indents and one without, so the
  // direct reader has to take both layouts.
  RecordArrayText stored;
  for (const HistoryRecord& record : tricky_records()) stored.add(record);
  const std::string pretty = std::move(stored).finish();
  const std::string compact = json::to_compact(records_json(tricky_records()));
  const struct {
    std::string json;
    bool plain;
  } cases[] = {
      {pretty, true},
      {compact, true},
      {"[]", true},
      {" \t\r\n[ \n ] \n", true},
      {"[{}]", true},
      {"[{ }, {\"id\" : \"b\" } ]", true},
      // Keys in any order, escaped keys and the escapes of strings.
      {R"([{"scene_type":"email","id":"a","timestamp":"2025-01-06T16:30:15+08:00"}])", true},
      {R"([{"i\u0064":"a","text":"\u00e9\u4E2D\ud83d\ude00\/\"\\\b\f\n\r\t\u0000"}])", true},
      {R"([{"session_id":null,"audio_path":null,"is_ai_polished":true}])", true},
      {R"([{"hotwords":[],"confusable_words":["x" , "y"],"duration_ms":0}])", true},
      {R"([{"duration_ms":18446744073709551615,"segments_count":7}])", true},
      {R"([{"input_mode":"command","scene_type":"work"}])", true},
      // Accepted, but not in the plain form.
      {R"([{"id":"a","colour":{"x":[1]}}])", false},
      {R"([["p1", "s1", "2025-01-06T08:30:15Z", "hello"]])", false},
      {R"([{"scene_type":{"work":null}}])", false},
      // Refused.
      {R"([{"id":"a","id":"b"}])", false},
      {R"([{"id":"a","i\u0064":"b"}])", false},
      {R"([{"text":"\ud800"}])", false},
      {R"([{"text":"\ude00 x"}])", false},
      {R"([{"text":"\ud800\u0041"}])", false},
      {R"([{"text":"\x"}])", false},
      {R"([{"text":"\u12"}])", false},
      {"[{\"text\":\"tab\tinside\"}]", false},
      {"[{\"text\":\"bad \xff byte\"}]", false},
      {"[{\"text\":\"cut \xe4\xb8\"}]", false},
      {R"([{"text":null}])", false},
      {R"([{"hotwords":null}])", false},
      {R"([{"hotwords":[1]}])", false},
      {R"([{"hotwords":["a",]}])", false},
      {R"([{"duration_ms":18446744073709551616}])", false},
      {R"([{"duration_ms":01}])", false},
      {R"([{"duration_ms":1.0}])", false},
      {R"([{"duration_ms":1e3}])", false},
      {R"([{"duration_ms":-0}])", false},
      {R"([{"duration_ms":-1}])", false},
      {R"([{"duration_ms":"1"}])", false},
      {R"([{"is_ai_polished":True}])", false},
      {R"([{"is_ai_polished":nul}])", false},
      {R"([{"is_ai_polished":truex}])", false},
      {R"([{"scene_type":"Work"}])", false},
      {R"([{"input_mode":"dictation"}])", false},
      {R"([{"timestamp":"yesterday"}])", false},
      {R"([{"timestamp":"2101-01-03T00:00:00Z"}])", false},
      {R"([{"timestamp":null}])", false},
      {R"([{"id":"a",}])", false},
      {R"([{"id" "a"}])", false},
      {R"([{"id":"a"},])", false},
      {R"([{"id":"a"}] x)", false},
      {R"([{"id":"a"}]])", false},
      {R"([{"id":"a"})", false},
      {R"([{"id":"a)", false},
      {"\xEF\xBB\xBF[]", false},
      {R"({"id":"a"})", false},
      {"[5]", false},
      {"", false},
      {"  ", false},
      {"nul", false},
  };
  for (const auto& c : cases) {
    const Result<std::vector<HistoryRecord>> read = parse_records(c.json);
    const Result<std::vector<HistoryRecord>> strict = json::decode<std::vector<HistoryRecord>>(c.json);
    // This has to stop the test on a mismatch: the branches below take the value or the error of
    // both results after asking only the first which one it holds.
    ASSERT_EQ(read.has_value(), strict.has_value()) << c.json;
    if (read) {
      EXPECT_EQ(*read, *strict) << c.json;
    } else {
      EXPECT_EQ(read.error(), strict.error()) << c.json;
    }
    // read_plain_records gives no message, only an empty optional, both for a document it leaves
    // to the strict reader and for one that is refused. The record with the unknown key "colour"
    // shows the first kind: the two results above hold equal records, yet this one is empty.
    EXPECT_EQ(read_plain_records(c.json).has_value(), c.plain) << c.json;
  }
}

TEST(RecordArrayText, ReadsBackWhatItWrites) {
  const std::vector<HistoryRecord> records = tricky_records();
  RecordArrayText text;
  for (const HistoryRecord& record : records) text.add(record);
  // Calls the direct reader itself, since parse_records could fall back on the strict reader and
  // hide a text that the writer made but the direct reader does not take.
  const std::optional<std::vector<HistoryRecord>> read = read_plain_records(std::move(text).finish());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, records);
}

}  // namespace
}  // namespace murmurpad::history

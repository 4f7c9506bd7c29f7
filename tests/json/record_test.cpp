/*
 * Checks how JSON text becomes a record: which members must be present, what repeated, unknown or
 * badly typed ones lead to, and which fault wins when a text has several. The record types and
 * their decode_json overloads come from records.hpp, and decode picks the overload by type. Tables
 * given to expect_cases compare the whole message, so wording, line and column are all fixed by
 * these tests. The last test works differently: it damages good documents byte by byte and checks
 * only general properties of each answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/strict_reader.hpp"
#include "reader_cases.hpp"
#include "records.hpp"

namespace murmurpad::json::testing {
namespace {

TEST(RecordTest, RequiredFieldsAndTheirPositions) {
  // A wrong scalar is positioned at its last byte, but a wrong list before its bracket is
  // consumed: `{"app_id":` takes ten columns, so the number 5 there would be column 11 while `[`
  // is reported at column 10. A missing field is known only once the closing brace has been read,
  // hence column 14 for the 14-byte text.
  expect_cases<Credentials>({
      {R"({"app_id":"a","token":"t"})", ""},
      {R"({"token":"t","app_id":"a"})", ""},
      {R"({"x":[1,{"y":null}],"app_id":"a","token":"t","z":{}})", ""},
      {R"({"app_id":"a"})", "missing field `token` at line 1 column 14"},
      {R"({})", "missing field `app_id` at line 1 column 2"},
      {R"({"app_id":"a","token":5})",
       "invalid type: integer `5`, expected a string at line 1 column 23"},
      {R"({"app_id":"a","token":null})",
       "invalid type: unit value, expected a string at line 1 column 26"},
      {R"({"app_id":["a"],"token":"t"})",
       "invalid type: sequence, expected a string at line 1 column 10"},
      {R"("a")", "invalid type: string \"a\", expected struct Credentials at line 1 column 3"},
      {"null", "invalid type: unit value, expected struct Credentials at line 1 column 4"},
  });
}

TEST(RecordTest, DuplicateMembersAreRefused) {
  // The position follows the repeated key and any blanks after it, but not the colon. In the first
  // text the key ends in column 22; in the second it ends in column 34 and the blank makes it 35.
  expect_cases<Credentials>({
      {R"({"app_id":"a","app_id":"b","token":"t"})",
       "duplicate field `app_id` at line 1 column 22"},
      {R"({"app_id":"a","token":"t","app_id" : "b"})",
       "duplicate field `app_id` at line 1 column 35"},
      // A fault before the repeated key is met first; one after it is never reached.
      {R"({"app_id":1,"app_id":"b","token":"t"})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"app_id":"a","app_id":1,"token":2})", "duplicate field `app_id` at line 1 column 22"},
      // Repeated unknown members are skipped like any unknown member.
      {R"({"x":1,"x":2,"app_id":"a","token":"t"})", ""},
  });
}

// In both texts app_id is asked for first and is wrong or absent, yet the fault in token is the
// one reported. A change that returned the first failing field call would break this.
TEST(RecordTest, FaultsAreReportedInDocumentOrder) {
  // The fields are asked for in declaration order (app_id first), but the text is read in order.
  expect_cases<Credentials>({
      {R"({"token":1,"app_id":2})",
       "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"token":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
  });
}

TEST(RecordTest, FallbacksNullAndOutOfRangeValues) {
  // A single member is enough: the other four take the fallbacks given in decode_json.
  Result<Shortcut> only_keys = decode<Shortcut>(R"({"keys":"Alt+Tab"})");
  ASSERT_TRUE(only_keys.has_value()) << only_keys.error();
  EXPECT_EQ(only_keys->id, "");
  EXPECT_EQ(only_keys->keys, "Alt+Tab");
  EXPECT_EQ(only_keys->mode, Mode::kSingleOrLong);
  EXPECT_FALSE(only_keys->enabled);
  EXPECT_EQ(only_keys->order, 0u);

  // The members stand in the reverse of declaration order, and order holds the largest u32.
  Result<Shortcut> full = decode<Shortcut>(
      R"({"order":4294967295,"enabled":true,"mode":"Toggle","keys":"K","id":"i"})");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->order, 4294967295u);
  EXPECT_EQ(full->mode, Mode::kToggle);
  EXPECT_TRUE(full->enabled);

  // A fallback covers an absent member only, so an explicit null is still a type error. 4294967296
  // is one past the u32 range and is an invalid value, while `2.0` and `-0` count as floating
  // point and are refused by type, even though both are whole numbers. Variant names are matched
  // with their case.
  expect_cases<Shortcut>({
      {R"({"enabled":null})", "invalid type: unit value, expected a boolean at line 1 column 15"},
      {R"({"order":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"order":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"order":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 12"},
      {R"({"order":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 12"},
      {R"({"order":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 11"},
      {R"({"keys":"a","keys":"b"})", "duplicate field `keys` at line 1 column 18"},
      {R"({"mode":"hold"})",
       "unknown variant `hold`, expected one of `Hold`, `Toggle`, `single_or_long`, "
       "`double_tap` at line 1 column 14"},
  });
}

TEST(RecordTest, OwnRulesArePositionedAfterTheValue) {
  // The rule's message gets its position from the enclosing record, after that has looked for its
  // end. With a comma next, the reader stays at column 10, the end of the empty string; with a
  // blank and the closing brace next, it has passed both and reports column 12.
  expect_cases<Named>({
      {R"({"name":"x"})", ""},
      {R"({"name":"","x":1})", "a name must not be empty at line 1 column 10"},
      {R"({"name":"" })", "a name must not be empty at line 1 column 12"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
  });
  expect_cases<std::vector<Name>>({
      {R"(["a", ""])", "a name must not be empty at line 1 column 9"},
      // Inside a list the reader has also passed the comma that follows.
      {R"(["", "a"])", "a name must not be empty at line 1 column 5"},
  });
  // With no record or list around the value, nothing adds a position, so the message stands alone.
  expect_cases<Name>({{R"("")", "a name must not be empty"}});
}

TEST(RecordTest, WhatARecordExpectsCanBeNamed) {
  // The wording comes from the `expected` option given to Record and replaces the usual `struct`
  // form.
  expect_cases<TaggedMode>({
      {R"({"type":"auto"})", ""},
      {"null",
       "invalid type: unit value, expected internally tagged enum TaggedMode at line 1 column 4"},
      {R"("auto")",
       "invalid type: string \"auto\", expected internally tagged enum TaggedMode at line 1 "
       "column 6"},
  });
}

TEST(RecordTest, UnknownMembersCanBeRefused) {
  Result<Level> level = decode<Level>(R"({"level":255,"note":null})");
  ASSERT_TRUE(level.has_value()) << level.error();
  EXPECT_EQ(level->level, 255);
  EXPECT_FALSE(level->note.has_value());

  // The third to fifth texts show document order at work: an unknown key is refused as soon as it
  // is read, so `other` wins over a later bad level, and a bad level wins over a later `other`.
  expect_cases<Level>({
      {R"({"level":3})", ""},
      {R"({"level":3,"note":"n"})", ""},
      {R"({"level":3,"other":1})",
       "unknown field `other`, expected `level` or `note` at line 1 column 18"},
      {R"({"other":1,"level":300})",
       "unknown field `other`, expected `level` or `note` at line 1 column 8"},
      {R"({"level":300,"other":1})",
       "invalid value: integer `300`, expected u8 at line 1 column 12"},
      {R"({"note":null})", "missing field `level` at line 1 column 13"},
      {R"({"level":1,"note":5})",
       "invalid type: integer `5`, expected a string at line 1 column 19"},
  });
}

TEST(RecordTest, PositionalForm) {
  Result<Credentials> pair = decode<Credentials>(R"(["id", "secret"])");
  ASSERT_TRUE(pair.has_value()) << pair.error();
  EXPECT_EQ(pair->app_id, "id");
  EXPECT_EQ(pair->token, "secret");

  // Three elements fill id, keys and mode; enabled and order fall back as they do for absent
  // members.
  Result<Shortcut> short_array = decode<Shortcut>(R"(["i","k","double_tap"])");
  ASSERT_TRUE(short_array.has_value()) << short_array.error();
  EXPECT_EQ(short_array->mode, Mode::kDoubleTap);
  EXPECT_EQ(short_array->order, 0u);

  // A surplus element is reported at its first byte, without being read: in the third text `"x"`
  // starts in column 10. Too few elements are reported at the closing bracket.
  expect_cases<Credentials>({
      {R"(["a"])",
       "invalid length 1, expected struct Credentials with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Credentials with 2 elements at line 1 column 2"},
      {R"(["a",5])", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"(["a","t","x"])", "trailing characters at line 1 column 10"},
      {R"(["a","t",])", "trailing comma at line 1 column 10"},
      {R"(["a","t" "x"])", "trailing characters at line 1 column 10"},
      {R"(["a" "t"])", "expected `,` or `]` at line 1 column 6"},
      {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
  });
  // Since each field has a fallback, even an empty list is a complete Shortcut.
  expect_cases<Shortcut>({
      {R"([])", ""},
      {R"(["i","k","Toggle",true,7])", ""},
      {R"(["i","k","toggle"])",
       "unknown variant `toggle`, expected one of `Hold`, `Toggle`, `single_or_long`, "
       "`double_tap` at line 1 column 17"},
      {R"(["i","k","Hold",false,1,"extra"])", "trailing characters at line 1 column 25"},
  });
  // An optional field still needs its element.
  expect_cases<Level>({
      {R"([1,null])", ""},
      {R"([1])", "invalid length 1, expected struct Level with 2 elements at line 1 column 3"},
  });
}

TEST(RecordTest, NestedPositionsOnSeveralLines) {
  const std::string wrong_token =
      "{\n"
      "  \"name\": \"work\",\n"
      "  \"keys\": [\n"
      "    {\"app_id\": \"a\", \"token\": \"t\"},\n"
      "    {\n"
      "      \"app_id\": \"b\",\n"
      "      \"token\": 7\n"
      "    }\n"
      "  ]\n"
      "}";
  // The position is that of the inner closing brace, not of the outer record's end.
  const std::string missing_token =
      "{\n"
      "  \"name\": \"work\",\n"
      "  \"keys\": [\n"
      "    {\n"
      "      \"app_id\": \"b\"\n"
      "    }\n"
      "  ]\n"
      "}";
  expect_cases<Profile>({
      {wrong_token, "invalid type: integer `7`, expected a string at line 7 column 16"},
      {missing_token, "missing field `token` at line 6 column 5"},
      {"{\n  \"keys\": []\n}", "missing field `name` at line 3 column 1"},
      // The line break itself was the last byte read: column 0 of the next line.
      {"{\"name\": \"w\", \"keys\": []\n", "EOF while parsing an object at line 2 column 0"},
  });
}

TEST(RecordTest, FaultsBeforeASyntaxErrorComeFirst) {
  // Reading stops at the first fault, so a type error hides broken text further on. The reverse
  // holds for skipped members: they are parsed too, and `tru}` fails in column 34, at the brace
  // found where the `e` belongs.
  expect_cases<Credentials>({
      // The reader never gets as far as the broken text.
      {R"({"app_id":5,"token":tru)",
       "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"app_id":[1,)", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"app_id":"a","token":"t"} x)", "trailing characters at line 1 column 28"},
      // Skipped members must still be well formed.
      {R"({"app_id":"a","token":"t","x":tru})", "expected ident at line 1 column 34"},
      {R"({"app_id":"a","token":"t")", "EOF while parsing an object at line 1 column 25"},
      {R"({"app_id":"a",})", "trailing comma at line 1 column 15"},
      {R"({"app_id" "a"})", "expected `:` at line 1 column 11"},
      {R"({"app_id":"a" "token":"t"})", "expected `,` or `}` at line 1 column 15"},
      {R"({"app_id":"a",5:"t"})", "key must be a string at line 1 column 15"},
      {R"({"app_id":01,"token":"t"})", "invalid number at line 1 column 12"},
  });
  // A repeated key is refused before its colon is read.
  expect_cases<Credentials>({
      {R"({"app_id":"a","app_id" "b"})", "duplicate field `app_id` at line 1 column 23"},
  });
  expect_cases<Level>({
      {R"({"level":1,"other" 2})",
       "unknown field `other`, expected `level` or `note` at line 1 "
       "column 19"},
  });
}

// Damaged records and enumerations are refused with a positioned message, and what is accepted is
// well-formed JSON.
TEST(RecordTest, DamagedRecordsAreRefusedCleanly) {
  // One key is written as a list and the other as an object with an unknown member, so the damage
  // reaches both forms of a record.
  const std::string profile =
      R"({"name": "w", "keys": [["a", "b"], {"token": "t", "app_id": "i", "x": [1.5]}]})";
  const std::string limits = R"(["Off", {"Fixed": 2}, {"Range": {"low": 1, "high": 3}}])";
  // The undamaged texts must be read, or the loops below could pass with a reader that refuses
  // everything.
  ASSERT_TRUE(decode<Profile>(profile).has_value());
  ASSERT_TRUE(decode<std::vector<Limit>>(limits).has_value());
  // Either verdict can be right, as changing a byte inside a string may leave a good record.
  // Acceptance is compared with nlohmann in one direction only, because well-formed JSON can still
  // lack a field.
  const auto check = [](const std::string& text, const auto& read) {
    SCOPED_TRACE(text);
    if (read) {
      EXPECT_TRUE(nlohmann::json::accept(text));
    } else {
      EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
    }
  };
  for (const std::string& text : damaged_versions(profile)) check(text, decode<Profile>(text));
  for (const std::string& text : damaged_versions(limits)) {
    check(text, decode<std::vector<Limit>>(text));
  }
}

}  // namespace
}  // namespace murmurpad::json::testing

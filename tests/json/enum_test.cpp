/*
 * Checks how enums are read from JSON text, both the accepted spellings and the exact error
 * wording with its position. A variant without data may be written as a string or as an object
 * with that one key and null; a variant with data needs the object form. Accepted values are
 * compared after decoding, while the case tables pair an input with its message, so a change in
 * where the reader stops shows up as a different column.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/strict_reader.hpp"
#include "reader_cases.hpp"
#include "records.hpp"

namespace murmurpad::json::testing {
namespace {

TEST(EnumTest, UnitVariantsAreNamesComparedExactly) {
  EXPECT_EQ(decode<Choice>(R"("Local")"), Choice::kLocal);
  EXPECT_EQ(decode<Choice>(" \"Cloud\"\n"), Choice::kCloud);
  EXPECT_EQ(decode<Choice>(R"({"Cloud":null})"), Choice::kCloud);
  // The column is that of the last byte read. "cloud" with its quotes is 7 bytes, hence column 7;
  // in the object form the key ends at column 8, so the name is refused before its value is looked
  // at. A second key is refused at the end of the first value: that null ends at column 13.
  expect_cases<Choice>({
      {R"("cloud")", "unknown variant `cloud`, expected `Local` or `Cloud` at line 1 column 7"},
      {R"("")", "unknown variant ``, expected `Local` or `Cloud` at line 1 column 2"},
      {R"({"local":null})",
       "unknown variant `local`, expected `Local` or `Cloud` at line 1 column 8"},
      {"Cloud", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("Cloud"x)", "trailing characters at line 1 column 8"},
      // Anything but a string or an object is refused at its first byte.
      {"5", "expected value at line 1 column 1"},
      {" null", "expected value at line 1 column 2"},
      {"tru", "expected value at line 1 column 1"},
      {"01", "expected value at line 1 column 1"},
      {R"(["Local"])", "expected value at line 1 column 1"},
      {R"("Clo)", "EOF while parsing a string at line 1 column 4"},
      {R"({"Local":5})", "invalid type: integer `5`, expected unit at line 1 column 10"},
      {"{}", "expected value at line 1 column 2"},
      {"{", "EOF while parsing a value at line 1 column 1"},
      {R"({"Lo)", "EOF while parsing a string at line 1 column 4"},
      {R"({"Local" null})", "expected `:` at line 1 column 10"},
      {R"({"Local":null,"Cloud":null})", "expected value at line 1 column 13"},
      {R"({"Local":null)", "EOF while parsing an object at line 1 column 13"},
  });
}

TEST(EnumTest, NamesOfManyVariantsAreListed) {
  // With more than two variants the message lists them after "one of", where two are joined by
  // "or". The unknown name fills columns 9 to 19 of the list, and the error points at its closing
  // quote.
  expect_cases<std::vector<Mode>>({
      {R"(["Hold","double_tap"])", ""},
      {R"(["Hold","DoubleTap"])",
       "unknown variant `DoubleTap`, expected one of `Hold`, `Toggle`, `single_or_long`, "
       "`double_tap` at line 1 column 19"},
      {R"(["Hold",3])", "expected value at line 1 column 9"},
  });
}

TEST(EnumTest, VariantsWithData) {
  const auto fixed = decode<Limit>(R"({"Fixed": 3})");
  ASSERT_TRUE(fixed.has_value()) << fixed.error();
  EXPECT_EQ(fixed->kind, Limit::Kind::kFixed);
  // The single number of this variant is kept in low.
  EXPECT_EQ(fixed->low, 3u);
  // The fields come in reverse order to show that they are matched by name, not by position.
  const auto range = decode<Limit>(R"({"Range": {"high": 9, "low": 2}})");
  ASSERT_TRUE(range.has_value()) << range.error();
  EXPECT_EQ(range->kind, Limit::Kind::kRange);
  EXPECT_EQ(range->low, 2u);
  EXPECT_EQ(range->high, 9u);

  expect_cases<Limit>({
      {R"("Off")", ""},
      {R"({"Off":null})", ""},
      {R"({"Off":1})", "invalid type: integer `1`, expected unit at line 1 column 8"},
      {R"({"Fixed":"3"})", "invalid type: string \"3\", expected u32 at line 1 column 12"},
      {R"({"Fixed":3,"Off":null})", "expected value at line 1 column 10"},
      {R"({"Range":{"low":1}})", "missing field `high` at line 1 column 18"},
      {R"({"Range":{"low":1,"high":2},"x":1})", "expected value at line 1 column 27"},
      // The document's own value gets no position for this fault; inside a list it does.
      {R"("Fixed")", "invalid type: unit variant, expected newtype variant"},
      {R"("Range")", "invalid type: unit variant, expected struct variant"},
  });
  // The same fault as in the last table, now inside a list: the name ends at column 8, and the
  // position given is the bracket after it, column 9.
  expect_cases<std::vector<Limit>>({
      {R"(["Fixed"])", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
  });
}

}  // namespace
}  // namespace murmurpad::json::testing

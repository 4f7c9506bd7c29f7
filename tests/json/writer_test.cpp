/*
 * Checks the JSON text made by to_pretty, to_compact and quote, mostly against exact literals. One
 * shared sample covers the value kinds other than floats, so its output can also be compared with
 * nlohmann's own dump. Floats have their own tables, because there the writer departs from
 * nlohmann. The last test feeds pretty text through decode and expects the original value back.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/strict_reader.hpp"

namespace murmurpad::json {
namespace {

using nlohmann::ordered_json;

ordered_json sample() {
  ordered_json record = ordered_json::object();
  record["id"] = "default";
  record["keys"] = ordered_json::array({"Alt", "Tab"});
  // The largest 32-bit unsigned value: it would come out as -1 if it passed through a signed
  // 32-bit integer.
  record["order"] = 4294967295u;
  record["delta"] = -3;
  record["enabled"] = true;
  record["note"] = nullptr;
  // nlohmann reads a braced list of pairs that start with a string as an object, so this is
  // {"type":"auto"} and not a nested array.
  record["style"] = ordered_json{{"type", "auto"}};
  record["empty_list"] = ordered_json::array();
  record["empty_map"] = ordered_json::object();
  return ordered_json::array({record});
}

TEST(WriterTest, PrettyAndCompactForms) {
  EXPECT_EQ(to_pretty(sample()),
            "[\n"
            "  {\n"
            "    \"id\": \"default\",\n"
            "    \"keys\": [\n"
            "      \"Alt\",\n"
            "      \"Tab\"\n"
            "    ],\n"
            "    \"order\": 4294967295,\n"
            "    \"delta\": -3,\n"
            "    \"enabled\": true,\n"
            "    \"note\": null,\n"
            "    \"style\": {\n"
            "      \"type\": \"auto\"\n"
            "    },\n"
            "    \"empty_list\": [],\n"
            "    \"empty_map\": {}\n"
            "  }\n"
            "]");
  EXPECT_EQ(
      to_compact(sample()),
      R"([{"id":"default","keys":["Alt","Tab"],"order":4294967295,"delta":-3,)"
      R"("enabled":true,"note":null,"style":{"type":"auto"},"empty_list":[],"empty_map":{}}])");
  // Without floats the forms are nlohmann's own.
  EXPECT_EQ(to_pretty(sample()), sample().dump(2));
  EXPECT_EQ(to_compact(sample()), sample().dump());
  EXPECT_EQ(to_pretty(ordered_json::array()), "[]");
  // Plain nlohmann::json keeps its keys sorted, so "b", "a" comes out as "a", "b"; ordered_json
  // keeps insertion order.
  EXPECT_EQ(to_compact(nlohmann::json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

TEST(WriterTest, StringsStayUtf8AndEscapeOnlyWhatJsonNeeds) {
  const std::string text = "q\" b\\ \b\f\n\r\t \x01\x1f \x7f / \u00e9 \u4e2d \U0001F600";
  const std::string expected = R"("q\" b\\ \b\f\n\r\t \u0001\u001f )"
                               "\x7f / \u00e9 \u4e2d \U0001F600\"";
  EXPECT_EQ(quote(text), expected);
  EXPECT_EQ(to_compact(ordered_json(text)), expected);
  EXPECT_EQ(quote(""), "\"\"");
  EXPECT_EQ(quote(R"({"a":1})"), R"("{\"a\":1}")");
  // Bytes that are not UTF-8 cannot be written as JSON text.
  EXPECT_EQ(quote("a\xff"
                  "b"),
            "\"a\uFFFDb\"");
  // Keys are repaired like values: 0xC3 opens a two-byte sequence that the key ends too early, and
  // it becomes one U+FFFD.
  EXPECT_EQ(to_compact(ordered_json::object({{"k\xc3", 1}})), "{\"k\uFFFD\":1}");
}

TEST(WriterTest, SinglePrecisionValuesUseTheirShortestForm) {
  struct Case {
    float value;
    double widened;
    std::string written;
  };
  const Case cases[] = {
      {0.7f, 0.7, "0.7"},
      {0.1f, 0.1, "0.1"},
      {1.0f, 1.0, "1.0"},
      {-2.5f, -2.5, "-2.5"},
      {1e-7f, 1e-7, "1e-7"},
      {3.4028235e38f, 3.4028235e38, "3.4028235e38"},
      {16777216.0f, 16777216.0, "16777216.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Exact equality matters: a plain cast of 0.7f gives 0.699999988079071, not the double 0.7
    // expected here.
    EXPECT_EQ(single_precision(c.value), c.widened);
    EXPECT_EQ(to_compact(ordered_json(single_precision(c.value))), c.written);
  }
  // What nlohmann alone would write.
  EXPECT_EQ(ordered_json(static_cast<double>(0.7f)).dump(), "0.699999988079071");
  EXPECT_EQ(ordered_json(1e-7).dump(), "1e-07");
}

TEST(WriterTest, DoublesAndNonFiniteValues) {
  struct Case {
    double value;
    std::string written;
  };
  // Plain notation holds from 0.00001 up to 1e15, and exponents start at 1e-6 and 1e16, without a
  // plus sign or zero padding. NaN becomes null, while infinities become the largest finite double
  // with their sign.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123.456, "123.456"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {-1.25e-300, "-1.25e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "1.7976931348623157e308"},
      {-std::numeric_limits<double>::infinity(), "-1.7976931348623157e308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(to_compact(ordered_json(c.value)), c.written);
  }
}

TEST(WriterTest, WrittenTextReadsBackTheSame) {
  ordered_json value = sample();
  value[0]["ratio"] = single_precision(0.3f);
  value[0]["text"] = "line\nbreak \"quoted\" \u00fc";
  const auto read = decode<ordered_json>(to_pretty(value));
  // Must be an ASSERT, since the next line dereferences the result.
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, value);
}

}  // namespace
}  // namespace murmurpad::json

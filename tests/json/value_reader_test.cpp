// Reading the built-in types, and the syntax errors of malformed text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "reader_cases.hpp"

namespace murmurpad::json {
namespace {

using testing::expect_cases;

TEST(ValueReaderTest, BooleansAndStrings) {
  // Blanks around the value are allowed.
  EXPECT_EQ(decode<bool>(" true "), true);
  EXPECT_EQ(decode<std::string>(R"("a\"b\\ \u00e9\ud83d\ude00")"), "a\"b\\ \u00e9\U0001F600");
  expect_cases<bool>({
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {R"("true")", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {R"("a\"b\n\u0001")",
       "invalid type: string \"a\\\"b\\n\\u{1}\", expected a boolean at line 1 column 14"},
  });
  // Floats are quoted in plain decimal with a fraction, even when written with an exponent. For a
  // list or map only the blanks before it have been passed, hence column 1 for ` [1]` and column 0
  // for `{}`.
  expect_cases<std::string>({
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"-5", "invalid type: integer `-5`, expected a string at line 1 column 2"},
      {"1e20",
       "invalid type: floating point `100000000000000000000.0`, expected a string at line 1 "
       "column 4"},
      {"1e-7", "invalid type: floating point `0.0000001`, expected a string at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
      {" [1]", "invalid type: sequence, expected a string at line 1 column 1"},
      {"{}", "invalid type: map, expected a string at line 1 column 0"},
  });
}

TEST(ValueReaderTest, AHugeStringIsQuotedInPart) {
  // 199 ASCII bytes, then two-byte characters: the cut falls before the one it would split.
  std::string text = std::string(199, 'a') + "éé" + std::string(2'000'000, 'x');
  // Reading a string as a bool forces the message that quotes it; without a cut it would carry all
  // two million bytes.
  Result<bool> read = decode<bool>("\"" + text + "\"");
  ASSERT_FALSE(read);
  // The first two-byte character fills bytes 200 and 201, so a cut at 200 would leave half of it.
  // The quote therefore ends after 199 bytes, followed by an ellipsis.
  EXPECT_TRUE(read.error().starts_with("invalid type: string \"" + std::string(199, 'a') +
                                       "…\", expected a boolean at line 1 column "))
      << read.error().substr(0, 300);
  // Up to 200 bytes are quoted whole.
  text = std::string(198, 'a') + "é";
  // Here 198 bytes and one two-byte character make exactly 200, so nothing is cut and no ellipsis
  // appears.
  read = decode<bool>("\"" + text + "\"");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("invalid type: string \"" + text + "\", expected"))
      << read.error();
}

TEST(ValueReaderTest, IntegersHaveExactRanges) {
  // The extremes of both 64-bit types must come through exactly; a detour through double would
  // round them.
  EXPECT_EQ(decode<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(decode<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(decode<std::int8_t>("-128"), -128);
  // An integer outside the range is an invalid value, whereas a float or a boolean is an invalid
  // type. Callers that show the message rely on that difference in wording.
  expect_cases<std::uint8_t>({
      {"255", ""},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected u8 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
  });
  expect_cases<std::int8_t>({
      {"127", ""},
      {"128", "invalid value: integer `128`, expected i8 at line 1 column 3"},
      {"-129", "invalid value: integer `-129`, expected i8 at line 1 column 4"},
  });
  expect_cases<std::uint16_t>({
      {"65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
  });
  expect_cases<std::int32_t>({
      {"2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
  });
  expect_cases<std::uint32_t>({
      {R"("5")", "invalid type: string \"5\", expected u32 at line 1 column 3"},
      {"null", "invalid type: unit value, expected u32 at line 1 column 4"},
  });
  // Beyond 64 bits a number is a float to the reader.
  expect_cases<std::uint64_t>({
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
  });
  // One below the smallest i64 already becomes a double. The message prints the shortest digits
  // that identify that double and fills up with zeros, so the digits differ from those in the
  // text.
  expect_cases<std::int64_t>({
      {"-9223372036854775809",
       "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 20"},
  });
}

TEST(ValueReaderTest, FloatsAcceptIntegers) {
  EXPECT_EQ(decode<float>("5"), 5.0f);
  EXPECT_EQ(decode<float>("-2"), -2.0f);
  EXPECT_EQ(decode<float>("0.7"), 0.7f);
  // A number too small for a double becomes zero and is not an error, unlike one that is too
  // large.
  EXPECT_EQ(decode<double>("1e-400"), 0.0);
}

// A float beyond the single-precision range reads as the largest finite value of its sign, so the
// file keeps a number the writer can write and the next read gives back; the shortest text of the
// largest float itself parses to a double just above it and still reads as that float.
TEST(ValueReaderTest, OutOfRangeFloatsReadAsTheLargestFiniteValue) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  // The largest float is 2^128 - 2^104. The value 2^128 - 2^103 lies halfway between it and 2^128,
  // and a tie rounds to even, which here means up to infinity. Anything from there on needs the
  // limit applied, while 3.40282356e38 lies below the halfway point and rounds down by itself.
  const struct {
    std::string_view text;
    float read;
  } cases[] = {
      {"3.4028235e38", kLargest},
      {"-3.4028235e38", -kLargest},
      {"3.40282356e38", kLargest},          // above it, rounds down to it
      {"3.4028235677973366e38", kLargest},  // 2^128 - 2^103: a plain cast gives infinity
      {"3.402823669209385e38", kLargest},   // 2^128
      {"1e39", kLargest},
      {"-1e59", -kLargest},
      {"-1e300", -kLargest},
      {"3.4028234e38", 3.4028234e38f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<float> read = decode<float>(c.text);
    ASSERT_TRUE(read.has_value()) << read.error();
    // Compared exactly, since a tolerance would hide a result that is one float off.
    EXPECT_EQ(*read, c.read);
    // What the writer stores for it reads back as the same float.
    const std::string written = to_compact(nlohmann::ordered_json(single_precision(*read)));
    EXPECT_EQ(decode<float>(written), *read) << written;
  }
  // An infinity that reaches the writer (a computed value) is stored as a number that reads back.
  const std::string infinite =
      to_compact(nlohmann::ordered_json(single_precision(std::numeric_limits<float>::infinity())));
  // This text is slightly above the largest float when parsed as a double, so reading it back
  // depends on the same limit as the cases above.
  EXPECT_EQ(infinite, "3.4028235e38");
  EXPECT_EQ(decode<float>(infinite), kLargest);
  // No single_precision is involved here, so to_compact itself has to replace the infinity;
  // nlohmann's own dump would write null.
  EXPECT_EQ(
      decode<double>(to_compact(nlohmann::ordered_json(-std::numeric_limits<double>::infinity()))),
      -std::numeric_limits<double>::max());
}

TEST(ValueReaderTest, FloatsRefuseOtherKinds) {
  expect_cases<float>({
      {R"("1")", "invalid type: string \"1\", expected f32 at line 1 column 3"},
  });
  // 1e400 does not fit even a double, so the number itself is refused. The float cases such as
  // 1e39 and -1e300 do fit one, and are therefore limited instead.
  expect_cases<double>({
      {"1e400", "number out of range at line 1 column 5"},
      {"[1]", "invalid type: sequence, expected f64 at line 1 column 0"},
  });
}

TEST(ValueReaderTest, OptionalsListsAndMaps) {
  // The outer Result holds a value, and that value is an empty optional; null is a successful
  // read.
  EXPECT_EQ(decode<std::optional<std::string>>("null").value(), std::nullopt);
  EXPECT_EQ(decode<std::optional<std::string>>(R"("a")").value(), "a");
  EXPECT_EQ(decode<std::vector<std::uint8_t>>("[1, 2]"), (std::vector<std::uint8_t>{1, 2}));
  // In a map a repeated key is allowed and the last value wins, so `a` is 3. A Record refuses the
  // same repetition.
  const auto map = decode<std::map<std::string, int>>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(map.has_value()) << map.error();
  EXPECT_EQ(*map, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));

  // Anything but null is left to the inner type, so the message speaks of a string and does not
  // mention null.
  expect_cases<std::optional<std::string>>({
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
  });
  // The fault is placed at the element, not the list: 300 occupies columns 4 to 6.
  expect_cases<std::vector<std::uint8_t>>({
      {"[1,300]", "invalid value: integer `300`, expected u8 at line 1 column 6"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
  });
  expect_cases<std::map<std::string, int>>({
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"a":1,"b":"x"})", "invalid type: string \"x\", expected i32 at line 1 column 14"},
  });
}

TEST(ValueReaderTest, AnyValueKeepsOrderKindsAndTheLastOfRepeatedKeys) {
  // The repeated `b` keeps its first place but takes its last value, 2.
  const auto value = decode<nlohmann::ordered_json>(R"({"b":1,"a":[true,null,-0,-1,1.5],"b":2})");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->dump(), R"({"b":2,"a":[true,null,-0.0,-1,1.5]})");
  // An integer cannot hold a negative zero, so -0 is stored as a float to keep its sign.
  EXPECT_TRUE((*value)["a"][2].is_number_float());
  EXPECT_TRUE((*value)["a"][3].is_number_integer());
  // This is the stricter check: nlohmann's is_number_integer is also true for unsigned numbers,
  // is_number_unsigned not for signed ones.
  EXPECT_TRUE((*value)["b"].is_number_unsigned());

  // nlohmann::json sorts its keys, so the order of the text survives only in ordered_json.
  const auto sorted = decode<nlohmann::json>(R"({"b":1,"a":2})");
  ASSERT_TRUE(sorted.has_value()) << sorted.error();
  EXPECT_EQ(sorted->dump(), R"({"a":2,"b":1})");
}

TEST(ValueReaderTest, SyntaxErrorsNameTheFaultAndItsPosition) {
  expect_cases<nlohmann::json>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n  1,\n  x\n]", "expected value at line 3 column 3"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"[-01]", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n x", "trailing characters at line 3 column 2"},
  });
}

// Every prefix and every one-byte change of a document: no crash, a positioned message for each
// refusal, and the same verdict as nlohmann's own parser.
TEST(ValueReaderTest, DamagedDocumentsAreRefusedCleanly) {
  // Line breaks, an exponent, escapes, a surrogate pair and empty containers are all present, so
  // single-byte damage reaches many branches of the reader.
  const std::string document =
      "{\n  \"a\": [1, -2.5e3, true, null, \"x\\n\\u00e9\\ud83d\\ude00\"],\n"
      "  \"b\": {\"c\": false, \"d\": {}}, \"e\": []\n}";
  ASSERT_TRUE(decode<nlohmann::json>(document).has_value());
  for (const std::string& text : testing::damaged_versions(document)) {
    SCOPED_TRACE(text);
    const Result<nlohmann::json> read = decode<nlohmann::json>(text);
    // The verdicts must agree both ways. That is possible here because the target type takes any
    // kind of value, so only the syntax can decide.
    EXPECT_EQ(read.has_value(), nlohmann::json::accept(text));
    if (!read) {
      EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
    }
  }
}

TEST(ValueReaderTest, NestingIsBounded) {
  // Builds balanced brackets, so a refusal can only come from the depth and not from a missing
  // end.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // 127 levels are read and the 128th opening bracket is refused on the spot, which is why the
  // column equals the depth.
  expect_cases<nlohmann::json>({
      {nested(127), ""},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
  });
  // Deep enough to overflow a recursive reader's stack.
  expect_cases<nlohmann::json>({
      {std::string(1'000'000, '['), "recursion limit exceeded at line 1 column 128"},
  });
}

}  // namespace
}  // namespace murmurpad::json

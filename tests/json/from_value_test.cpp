// Reading values that are already parsed (the front end's command arguments): the same rules,
// messages without positions, and the few forms the value reader words its own way.
#include <gtest/gtest.h>

#include <string>

#include "json/strict_reader.hpp"
#include "records.hpp"

namespace murmurpad::json::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Gives the message of a refusal, or `<accepted>` when the value is read, so a case that should
// have failed shows up as a text mismatch instead of asking a successful result for its error.
template <class T>
std::string error_of(const json& value) {
  Result<T> read = from_value<T>(value);
  return read ? "<accepted>" : read.error();
}

TEST(FromValueTest, RecordsAndScalars) {
  const auto both = from_value<Credentials>(json{{"app_id", "a"}, {"token", "t"}});
  ASSERT_TRUE(both.has_value()) << both.error();
  EXPECT_EQ(both->token, "t");

  EXPECT_EQ(error_of<Credentials>(json{{"app_id", 5}, {"token", "t"}}),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of<Credentials>(json{{"app_id", nullptr}, {"token", "t"}}),
            "invalid type: unit value, expected a string");
  EXPECT_EQ(error_of<Credentials>(json{{"app_id", "a"}}), "missing field `token`");
  // The positional form counts elements against the two fields. With too few, the message names
  // the record and the count it needs; with too many it reports only the surplus, where the text
  // reader says `trailing characters` instead.
  EXPECT_EQ(error_of<Credentials>(json::array({"a"})),
            "invalid length 1, expected struct Credentials with 2 elements");
  EXPECT_EQ(error_of<Credentials>(json::array({"a", "t", "x"})),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(error_of<Credentials>(json("a")),
            "invalid type: string \"a\", expected struct Credentials");
  EXPECT_EQ(error_of<Level>(json{{"level", 1}, {"other", 2}}),
            "unknown field `other`, expected `level` or `note`");

  EXPECT_EQ(from_value<std::uint8_t>(json(5)), 5);  // a signed integer in nlohmann's storage
  EXPECT_EQ(error_of<std::uint8_t>(json(-1)), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(error_of<std::uint8_t>(json(1.5)), "invalid type: floating point `1.5`, expected u8");
  EXPECT_EQ(error_of<bool>(json("yes")), "invalid type: string \"yes\", expected a boolean");
}

TEST(FromValueTest, Enumerations) {
  EXPECT_EQ(from_value<Choice>(json("Cloud")), Choice::kCloud);
  // A variant without data may also be written as a map from its name to null.
  EXPECT_EQ(from_value<Choice>(json{{"Local", nullptr}}), Choice::kLocal);
  EXPECT_EQ(error_of<Choice>(json("cloud")),
            "unknown variant `cloud`, expected `Local` or `Cloud`");
  EXPECT_EQ(error_of<Choice>(json(5)), "invalid type: integer `5`, expected string or map");
  // No key and two keys get the same answer, since neither picks one variant.
  EXPECT_EQ(error_of<Choice>(json::object()), "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of<Choice>(json{{"Local", nullptr}, {"Cloud", nullptr}}),
            "invalid value: map, expected map with a single key");
  // The name is known, but `Fixed` needs its number, so the bare string is refused.
  EXPECT_EQ(error_of<Limit>(json("Fixed")), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(from_value<Limit>(json{{"Fixed", 4}})->high, 4u);
}

TEST(FromValueTest, OrderedValuesKeepTheirOrderAndDeepValuesAreRefused) {
  // `z` goes in before `a`, so a copy that passed through a sorting container would dump `a`
  // first.
  ordered_json ordered = ordered_json::object();
  ordered["z"] = 1;
  ordered["a"] = ordered_json::array({1.5, "x"});
  const auto copy = from_value<ordered_json>(ordered);
  ASSERT_TRUE(copy.has_value()) << copy.error();
  EXPECT_EQ(copy->dump(), R"({"z":1,"a":[1.5,"x"]})");

  // The empty list wrapped 200 times is 201 levels deep; the refusal has no position because there
  // is no text.
  json deep = json::array();
  for (int i = 0; i < 200; ++i) deep = json::array({deep});
  EXPECT_EQ(error_of<json>(deep), "recursion limit exceeded");
}

}  // namespace
}  // namespace murmurpad::json::testing

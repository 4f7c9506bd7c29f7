#include "json/bounded_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmurpad::json {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedParseTest, KeepsWhatTheStrictReaderTakesAndLeavesOutWhatItRefuses) {
  // The same limit as the strict reader: 127 levels are a value, the 128th is too deep.
  const BoundedParse kept = parse_bounded(nested(kMaxNesting - 1));
  EXPECT_FALSE(kept.too_deep);
  EXPECT_EQ(kept.value.dump().size(), 2 * (kMaxNesting - 1));

  const BoundedParse cut = parse_bounded(nested(kMaxNesting));
  EXPECT_TRUE(cut.too_deep);
  EXPECT_FALSE(cut.value.is_discarded());
}

TEST(BoundedParseTest, AVeryDeepMemberIsLeftOutAndTheRestOfTheRequestStays) {
  // Deep enough that copying or printing the member would overflow the stack.
  const std::string text = R"({"id":7,"cmd":"save_style","args":{"style":)" + nested(100'000) +
                           R"(,"other":{"k":[1,2]}}})";
  const BoundedParse parsed = parse_bounded(text);
  ASSERT_TRUE(parsed.too_deep);
  ASSERT_TRUE(parsed.value.is_object());
  EXPECT_EQ(parsed.value["id"], 7);
  EXPECT_EQ(parsed.value["cmd"], "save_style");
  // The copy and the print below are what the whole member would have crashed; what is kept of
  // it ends at the limit.
  const nlohmann::json args = parsed.value["args"];
  EXPECT_EQ(args["other"].dump(), R"({"k":[1,2]})");
  EXPECT_EQ(args["style"].dump().size(), 2 * (kMaxNesting - 3));
}

TEST(BoundedParseTest, ObjectsCountLikeArraysAndBadTextIsDiscarded) {
  std::string objects;
  for (std::size_t i = 0; i < 5'000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(5'000, '}');
  EXPECT_TRUE(parse_bounded(objects).too_deep);

  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul"}) {
    const BoundedParse parsed = parse_bounded(bad);
    EXPECT_TRUE(parsed.value.is_discarded()) << bad;
    EXPECT_FALSE(parsed.too_deep) << bad;
  }
}

}  // namespace
}  // namespace murmurpad::json

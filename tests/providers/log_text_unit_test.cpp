/*
 * Checks the text helpers behind log lines and form fields: cutting long text at a byte limit
 * without splitting a UTF-8 character, and printing durations and floats in a fixed form.
 */
#include <gtest/gtest.h>

#include "providers/log_text.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TruncateForLog, CutsAtTheLastCharacterBoundaryWithin500Bytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string ascii500(500, 'a');
  const Case cases[] = {
      {"", ""},
      {ascii500, ascii500},
      {ascii500 + "b", ascii500 + "..."},
      // 200 three-byte characters keep 166 of them (498 bytes).
      {repeated("汉", 200), repeated("汉", 166) + "..."},
      // The 501st byte begins an emoji: all 500 bytes stay.
      {ascii500 + "😀", ascii500 + "..."},
      // An emoji at bytes 499..502 is dropped whole.
      {std::string(498, 'a') + "😀" + "tail", std::string(498, 'a') + "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_for_log(c.text), c.expected) << c.text.size();
  }
  // The limit covers the text alone; the three dots come on top of the 500 bytes.
  EXPECT_EQ(truncate_for_log(ascii500 + "b").size(), 503u);
}

TEST(DurationText, TwoDecimalsInTheLargestUnitThatFits) {
  EXPECT_EQ(duration_text(2s), "2.00s");
  EXPECT_EQ(duration_text(10s), "10.00s");
  // Less than a second, so it stays in milliseconds: 612350 / 1000 = 612.35.
  EXPECT_EQ(duration_text(612350us), "612.35ms");
  EXPECT_EQ(duration_text(1500ns), "1.50µs");
  EXPECT_EQ(duration_text(0ns), "0.00ns");
}

TEST(FormNumber, ShortestDigitsWithoutAForcedFraction) {
  // Widening 0.3F to double before printing would expose digits such as 0.30000001.
  EXPECT_EQ(form_number(0.3F), "0.3");
  EXPECT_EQ(form_number(0.0F), "0");
  EXPECT_EQ(form_number(0.1F), "0.1");
  EXPECT_EQ(form_number(1.0F), "1");
}

}  // namespace
}  // namespace murmurpad::providers

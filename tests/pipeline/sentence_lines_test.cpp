/*
 * Checks three text steps that take word and character limits: the one deciding whether a finished
 * text ends in a period, the one putting each sentence on its own line, and the one taking the
 * final mark off short lines. The last group checks which target language names count as Chinese
 * or automatic. Most tests walk a table of input and expected pairs and print the input on
 * failure, so a new rule usually needs just one more row.
 */
#include "pipeline/sentence_lines.hpp"

#include <gtest/gtest.h>

#include <string>

#include "log/log.hpp"
#include "pipeline/text_rules.hpp"

namespace murmurpad::pipeline {
namespace {

// Lets a case state its length in characters. A Chinese or Hangul character takes three bytes in
// UTF-8, so 16 of them are 48 bytes, and a limit counted in bytes would give other results.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(SentenceEndPunctuation, ShortTextsLoseAndLongTextsGainTheirPeriod) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok.", "ok"},
      {"好的。", "好的"},
      {"this sentence has exactly six words", "this sentence has exactly six words."},
      {repeat("好", 16), repeat("好", 16) + "。"},
      {repeat("한", 15), repeat("한", 15) + "."},  // Hangul takes the ASCII period
      {"ありがとうございました本当に助かりました", "ありがとうございました本当に助かりました。"},
      {"Great job 👍", "Great job 👍"},
      {"Thumbs up for all of you 👍🏽", "Thumbs up for all of you 👍🏽"},
      {"Press the key number one 1\ufe0f\u20e3", "Press the key number one 1\ufe0f\u20e3"},
      {"Really?", "Really?"},
      {"and then we waited for a while…", "and then we waited for a while…"},
      {"this long sentence is fine as it is.", "this long sentence is fine as it is."},
      {"  hi  ", "hi"},
      {"   ", "   "},
  };
  for (const auto& [input, expected] : cases) {
    // The limits are 6 words and 15 characters, and reaching one exactly already makes a text
    // long: six words gain a period, and so do 15 Hangul syllables.
    EXPECT_EQ(optimize_sentence_end_punctuation(input, 6, 15), expected) << input;
  }
}

// With both limits at zero a text counts neither as short nor as long: "ok." keeps its period and
// eight words gain none.
TEST(SentenceEndPunctuation, ZeroThresholdsOnlyTrim) {
  EXPECT_EQ(optimize_sentence_end_punctuation("  ok.  ", 0, 0), "ok.");
  EXPECT_EQ(optimize_sentence_end_punctuation("a b c d e f g h", 0, 0), "a b c d e f g h");
}

TEST(SentenceEndPunctuation, ChangesAreLogged) {
  log::ScopedCapture capture;
  optimize_sentence_end_punctuation("  hi  ", 6, 15);
  optimize_sentence_end_punctuation("Really?", 6, 15);
  const auto records = capture.records();
  // "Really?" comes back as it was and logs nothing, so one record is left from two calls.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "📌 [Punctuation] 句末标点优化已应用: '  hi  ' -> 'hi'");
}

TEST(SentenceLines, OneSentencePerLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"Version 2.5 is out. Try it!", "Version 2.5 is out.\nTry it!"},
      {"1. Buy milk 2. Call mom", "1. Buy milk 2. Call mom"},
      {"他说：“好。”然后走了", "他说：“好。”\n然后走了"},
      {"See ./run now. Done", "See ./run now.\nDone"},
      {"first\n\n  second line  \n", "first\nsecond line"},
      {"He said (really!) so", "He said (really!)\nso"},
      {"   ", "   "},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(split_into_sentence_lines(input, 18, 10), expected) << input;
  }
  // With the last limit lowered from 10 to 2, the comma after "one two" becomes a break as well.
  // The comma disappears, while the full stop keeps its place.
  EXPECT_EQ(split_into_sentence_lines("one two, three four. five", 18, 2),
            "one two\nthree four.\nfive");
}

TEST(SentenceLines, ShortLinesLoseTheirFinalMark) {
  EXPECT_EQ(trim_short_line_endings("Thanks.\none two three four five six seven.", 6, 15),
            "Thanks\none two three four five six seven.");
  // The blank line and the line holding just a mark vanish instead of leaving empty lines behind.
  EXPECT_EQ(trim_short_line_endings("好的。\n\n 。 \nok,", 6, 15), "好的\nok");
  EXPECT_EQ(trim_short_line_endings(" \n ", 6, 15), " \n ");
}

TEST(TextRules, ChineseOrAutomaticTargets) {
  for (std::optional<std::string_view> target :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>(" AUTO "), std::optional<std::string_view>("zh-Hant"),
        std::optional<std::string_view>("Chinese (Simplified)"),
        std::optional<std::string_view>("中文"), std::optional<std::string_view>("简体中文")}) {
    EXPECT_TRUE(is_chinese_or_auto_target(target, true)) << target.value_or("<none>");
    // The second argument can veto the match: with false, even the targets accepted above are
    // refused.
    EXPECT_FALSE(is_chinese_or_auto_target(target, false)) << target.value_or("<none>");
  }
  for (std::string_view target : {"en", "disable", "ja", "繁體中文"}) {
    EXPECT_FALSE(is_chinese_or_auto_target(target, true)) << target;
  }
}

}  // namespace
}  // namespace murmurpad::pipeline

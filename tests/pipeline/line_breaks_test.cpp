/*
 * Checks the helpers that break text into lines and space it, together with the language match.
 * Splitting measures a sentence by words or, once it holds a CJK character, by CJK characters, and
 * cuts at commas and semicolons until the pieces fit or no usable mark is left. The language tests
 * compare base codes first and then, for Chinese, the script.
 */
#include "pipeline/line_breaks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/language_match.hpp"

namespace murmurpad::pipeline {
namespace {

using Lines = std::vector<std::string>;

TEST(LineBreaks, CountsWordsAndCjkCharacters) {
  // The ideographic space separates words too, so "世界" and "ok" count as two, and "世界" counts once
  // as a word and twice as CJK characters.
  const TextMeasure m = count_words_and_cjk("  hello 世界\u3000ok ");
  EXPECT_EQ(m.words, 3u);
  EXPECT_EQ(m.cjk, 2u);
  EXPECT_EQ(count_words_and_cjk("").words, 0u);
}

TEST(LineBreaks, SplitsLongSentencesAtCommasAndSemicolons) {
  // The first number limits CJK characters, the second words. Five words exceed 2, so the text is
  // cut at both commas, which are dropped.
  EXPECT_EQ(split_long_sentence("one two, three four, five", 18, 2),
            (Lines{"one two", "three four", "five"}));
  // No candidate within the limit: the first one beyond it.
  EXPECT_EQ(split_long_sentence("alpha beta gamma, delta", 18, 2),
            (Lines{"alpha beta gamma", "delta"}));
  // A semicolon at the end of a left part stays.
  EXPECT_EQ(split_long_sentence("one two; three four", 18, 2), (Lines{"one two;", "three four"}));
  // Too long but without a mark to cut at, the sentence stays whole.
  EXPECT_EQ(split_long_sentence("one two three four five six", 18, 2),
            (Lines{"one two three four five six"}));
  // The only mark stands before the first word: the left part would be empty.
  EXPECT_EQ(split_long_sentence(", one two three", 18, 2), (Lines{", one two three"}));
  // Pieces are trimmed, and a blank text gives no line at all, not one empty line.
  EXPECT_EQ(split_long_sentence("  short  ", 18, 10), (Lines{"short"}));
  EXPECT_EQ(split_long_sentence("   ", 18, 10), Lines{});
}

TEST(LineBreaks, OneCjkCharacterSwitchesToTheCharacterLimit) {
  // Six words but only one CJK character: measured in CJK characters, so no split.
  EXPECT_EQ(split_long_sentence("a b c, d e 中", 3, 2), (Lines{"a b c, d e 中"}));
  // Twelve CJK characters exceed 4, and each piece ends up with exactly four. The comma at a cut
  // goes, the semicolon stays.
  EXPECT_EQ(split_long_sentence("我们今天，去公园玩；然后回家", 4, 10),
            (Lines{"我们今天", "去公园玩；", "然后回家"}));
}

TEST(LineBreaks, RecursionStopsAtItsDepthLimit) {
  // With a limit of one word, 2000 words would ask for 2000 lines.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "w, ";
  const Lines lines = split_long_sentence(text, 1, 1);
  EXPECT_GT(lines.size(), 1u);
  // Ten levels of cutting in two give at most 2^10 = 1024 pieces, so what is left at the bottom
  // stays longer than the limit.
  EXPECT_LE(lines.size(), 1024u);
}

TEST(LineBreaks, CjkLatinWordCharacters) {
  // Letters and digits of many scripts count, even a Roman numeral sign; CJK characters and
  // Hangul, the underscore and emoji do not.
  for (char32_t c : {U'a', U'Z', U'5', U'é', U'ж', U'٣', U'Ⅻ'}) {
    EXPECT_TRUE(is_cjk_latin_word_char(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'中', U'か', U'한', U',', U' ', U'_', U'\U0001F600'}) {
    EXPECT_FALSE(is_cjk_latin_word_char(c)) << static_cast<unsigned>(c);
  }
}

TEST(LineBreaks, SpacesBetweenCjkAndLatin) {
  EXPECT_EQ(insert_cjk_latin_spaces("用API写"), "用 API 写");
  EXPECT_EQ(insert_cjk_latin_spaces("用 API"), "用 API");
  EXPECT_EQ(insert_cjk_latin_spaces("第3章"), "第 3 章");
  EXPECT_EQ(insert_cjk_latin_spaces("café的"), "café 的");
  // An existing wide space or mark already separates the two scripts, so nothing is added.
  EXPECT_EQ(insert_cjk_latin_spaces("中\u3000A"), "中\u3000A");
  EXPECT_EQ(insert_cjk_latin_spaces("中，A"), "中，A");
  EXPECT_EQ(insert_cjk_latin_spaces(""), "");
}

TEST(LanguageMatch, BaseCodes) {
  EXPECT_EQ(language_base_code("zh_TW"), "zh");
  EXPECT_EQ(language_base_code(" en-US "), "en");
  EXPECT_EQ(language_base_code("FR"), "fr");
  EXPECT_EQ(language_base_code(""), "");
}

TEST(LanguageMatch, TextAlreadyInTargetLanguage) {
  struct Case {
    std::string text;
    std::string target;
    bool expected;
  };
  // For Chinese the region or script tag picks the characters: "國家" fits zh-TW and zh-Hant but not
  // zh-CN, while plain zh takes either form. "auto" and an empty target never match.
  const Case cases[] = {
      {"hello world", "auto", false}, {"hello world", "", false}, {"hello world", "en-US", true},
      {"hello world", "fr", false},   {"12345", "en", false},  // confidence 0
      {"國家", "zh-CN", false},       {"国家", "zh-CN", true},    {"國家", "zh-TW", true},
      {"国家", "zh-TW", false},       {"國家", "zh", true},       {"国家", "zh", true},
      {"你好", "zh-CN", false},  // no marker: the script is undetermined
      {"国家", "zh-Hans", true},      {"國家", "zh-Hant", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_text_in_target_language(c.text, c.target), c.expected)
        << c.text << " " << c.target;
  }
}

}  // namespace
}  // namespace murmurpad::pipeline

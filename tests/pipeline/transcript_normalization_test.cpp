#include "pipeline/transcript_normalization.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pipeline/character_classes.hpp"

namespace murmurpad::pipeline {
namespace {

struct NormalizationCase {
  std::string input;
  std::string expected;
};

void expect_cases(std::initializer_list<NormalizationCase> cases) {
  for (const NormalizationCase& c : cases)
    EXPECT_EQ(normalize_transcript_text(c.input), c.expected) << c.input;
}

TEST(TranscriptNormalization, MarksFollowTheScriptAroundThem) {
  expect_cases({
      {"你好,世界", "你好，世界"},
      {"你好, 世界", "你好，世界"},
      {"Hello，world", "Hello, world"},
      {"Hello , world", "Hello, world"},
      {"Hello,world", "Hello, world"},
      {"Yes , I know .", "Yes, I know."},
      {"今天天气很好.明天见", "今天天气很好。明天见"},
      {"你好，World", "你好，World"},
      {"你好， World", "你好，World"},
      // Kana and Hangul have no style of their own: a wide mark falls back to the Latin row.
      {"ありがとう。", "ありがとう."},
      {"감사합니다。", "감사합니다."},
      {"こんにちは！元気？", "こんにちは！元気？"},
      // An ASCII mark next to any CJK character becomes full-width.
      {"안녕, 세상", "안녕，세상"},
      // Bopomofo selects the Traditional row, whose quotes are corner brackets.
      {"ㄅ“", "ㄅ「"},
  });
}

TEST(TranscriptNormalization, DotsOfNumbersAbbreviationsAndPaths) {
  expect_cases({
      {"1.第一项", "1.第一项"},
      {"版本2.0发布", "版本2.0发布"},
      {"12:30", "12:30"},
      {"e.g. this", "e.g. this"},
      {"U.S.A", "U. S. A"},
      {"见 ../dir 目录", "见 ../dir 目录"},
      {"see ./build now", "see ./build now"},
      {"open .env first", "open .env first"},
      {"1. first", "1. first"},
  });
}

TEST(TranscriptNormalization, RepeatedMarksAndEmoji) {
  expect_cases({
      {"Wait!!! Really??", "Wait! Really?"},
      {"好的。。。", "好的。"},
      {"Wait...", "Wait."},
      {"太好了😀。", "太好了😀"},
      {"👍, great", "👍 great"},
      {"3. 🎉", "3. 🎉"},
      {"ok 1\ufe0f\u20e3!", "ok 1\ufe0f\u20e3"},  // keycap sequence
  });
}

TEST(TranscriptNormalization, QuotesAlternateAndTakeTheScript) {
  expect_cases({
      {"他说\"你好\"然后走了", "他说“你好”然后走了"},
      {"He said \"hi\" to me", "He said\"hi\" to me"},
  });
}

TEST(TranscriptNormalization, SpacesAndEmptyText) {
  expect_cases({
      {"", ""},
      {"a  b   c", "a b c"},
      {"a\t\tb\n\nc", "a\t\tb\n\nc"},
  });
}

TEST(TranscriptNormalization, OtherWhiteSpaceCountsAsWhiteSpace) {
  for (const char* space : {"\u00a0", "\u202f", "\u3000"}) {
    const std::string s = space;
    // Neighbour search looks past any white space.
    EXPECT_EQ(normalize_transcript_text("你好" + s + ",世界"), "你好" + s + "，世界") << s;
    // White space between a full-width mark and Latin text goes.
    EXPECT_EQ(normalize_transcript_text("你好，" + s + "World"), "你好，World") << s;
    // A dot followed by white space is list numbering.
    EXPECT_EQ(normalize_transcript_text("3." + s + "🎉"), "3." + s + "🎉") << s;
  }
}

TEST(TranscriptNormalization, CollapseKeepsRelativePathDots) {
  EXPECT_EQ(collapse_repeated_punctuation("go ../up"), "go ../up");
  EXPECT_EQ(collapse_repeated_punctuation("..\\dir"), "..\\dir");
  EXPECT_EQ(collapse_repeated_punctuation("end.. next"), "end. next");
  EXPECT_EQ(collapse_repeated_punctuation("好！？！"), "好！");
  EXPECT_EQ(collapse_repeated_punctuation("a,、。b"), "a,b");
}

TEST(CharacterClasses, PathDotsEmojiAndCjk) {
  const std::u32string_view cases[] = {U".env", U"./run", U"../dir", U"..\\dir", U" . x"};
  for (std::u32string_view text : cases) {
    EXPECT_TRUE(is_path_or_name_dot(text, text.find(U'.'))) << text.size();
  }
  EXPECT_FALSE(is_path_or_name_dot(U"end.", 3));
  EXPECT_FALSE(is_path_or_name_dot(U"end. Next", 3));
  EXPECT_FALSE(is_path_or_name_dot(U"...x", 0));
  EXPECT_FALSE(is_path_or_name_dot(U"..", 0));

  EXPECT_TRUE(is_emoji_at(U"#\u20e3", 0));
  EXPECT_TRUE(is_emoji_at(U"7\ufe0f\u20e3", 0));
  EXPECT_FALSE(is_emoji_at(U"7\ufe0f\ufe0f\u20e3", 0));
  EXPECT_TRUE(is_emoji_at(U"\U0001F600", 0));
  EXPECT_FALSE(is_emoji_at(U"a", 0));

  EXPECT_TRUE(contains_cjk("abc \uac00"));
  EXPECT_TRUE(contains_cjk("\U00020001"));
  EXPECT_FALSE(contains_cjk("abc \u00e9 \u3001"));  // 、 is punctuation, not CJK text
}

}  // namespace
}  // namespace murmurpad::pipeline

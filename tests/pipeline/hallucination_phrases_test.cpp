/*
 * Checks the fixed phrase patterns against whole transcripts, and that a pattern built from parts
 * takes each part literally and allows marks, white space or nothing between them.
 */
#include "pipeline/hallucination_phrases.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmurpad::pipeline {
namespace {

bool any_matches(const std::string& text) {
  for (const unicode::Regex& pattern : hallucination_phrase_patterns()) {
    if (pattern.is_match(text)) return true;
  }
  return false;
}

TEST(HallucinationPhrases, PartsMatchTogetherOrApart) {
  // The size is checked first, so a pattern added or dropped shows up here.
  ASSERT_EQ(hallucination_phrase_patterns().size(), 7u);
  for (const char* text :
       {"多谢您的收看，欢迎订阅我的频道", "多谢您的收看 欢迎订阅我的频道",
        "多谢您的收看欢迎订阅我的频道", "多谢您的收看\u3000。\u00a0欢迎订阅我的频道",
        "请不吝点赞 订阅 转发 打赏 支持 本频道", "ご視聴ありがとうございました",
        "Subtitles by the volunteer community"}) {
    EXPECT_TRUE(any_matches(text)) << text;
  }
  // Near misses: one part alone, another case, a space inside a part, a missing word.
  for (const char* text : {"多谢您的收看", "subtitles by the volunteer community",
                           "ご視聴 ありがとうございました", "Subtitles by the community"}) {
    EXPECT_FALSE(any_matches(text)) << text;
  }
}

TEST(HallucinationPhrases, PartsAreLiteral) {
  const unicode::Regex pattern = hallucination_phrase_pattern({"a.b", "(c)"});
  EXPECT_TRUE(pattern.is_match("a.b, (c)"));
  EXPECT_FALSE(pattern.is_match("axb (c)"));
  EXPECT_FALSE(pattern.is_match("a.b c"));
}

}  // namespace
}  // namespace murmurpad::pipeline

/*
 * Checks how transcript pieces are joined: text shared by the end of one piece and the start of
 * the next is written once, and other non-empty pieces meet with one space. The cases fix the
 * limits of that match, which must fall on word edges and stay within a maximum length. The last
 * two tests cover the plain joining and the word ranges on their own.
 */
#include "pipeline/transcript_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::pipeline {
namespace {

TEST(TranscriptMerge, WritesAnExactOverlapOnce) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"we will meet at the", "at the station", "we will meet at the station"},
      {"hello", "world", "hello world"},
      {"hello   ", "  world", "hello world"},
      {"", "x", "x"},
      {"x", "", "x"},
      {"我们明天去", "明天去北京", "我们明天去北京"},
      {"The end.", ". Next", "The end. Next"},
      {"hello ", " world", "hello world"},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(merge_with_overlap(a, b), expected) << a << " + " << b;
  }
}

TEST(TranscriptMerge, OverlapMustNotCutThroughWords) {
  // Agreement inside words is no overlap: the pieces are joined with a space.
  EXPECT_EQ(merge_with_overlap("the cats", "sat down"), "the cats sat down");
  // "here" ends the first piece and starts the second, but in the first it begins inside "there",
  // so both copies stay.
  EXPECT_EQ(merge_with_overlap("I went there", "here we go"), "I went there here we go");
  EXPECT_EQ(merge_with_overlap("don't", "t know"), "don't t know");
  // Mostly agreeing but not equal: no overlap either.
  EXPECT_EQ(merge_with_overlap("meet at the", "at teh station"), "meet at the at teh station");
}

TEST(TranscriptMerge, OverlapsLongerThanTheWindowAreNotFound) {
  const std::string shared(60, 'a');
  // The shared 60 letters form one word, so a shorter run of them would cut through it and cannot
  // count either. The 48 characters below still merge.
  EXPECT_EQ(merge_with_overlap("x " + shared, shared + " y"), "x " + shared + " " + shared + " y");
  const std::string fits = "one two three four five six seven eight nine ten";  // 48 characters
  ASSERT_EQ(fits.size(), 48u);
  EXPECT_EQ(merge_with_overlap("zero " + fits, fits + " eleven"), "zero " + fits + " eleven");
}

TEST(TranscriptMerge, MergesSegmentsInOrder) {
  EXPECT_EQ(merge_segments({}), "");
  // The result grows from left to right: the first two give "we will meet at the", whose tail "at
  // the" then matches the third.
  EXPECT_EQ(merge_segments({"we will meet", "meet at the", "at the station"}),
            "we will meet at the station");
  EXPECT_EQ(merge_segments({"", "a", "b"}), "a b");
}

TEST(TranscriptMerge, JoinWithSpace) {
  EXPECT_EQ(join_with_space("a ", "b"), "a b");
  EXPECT_EQ(join_with_space("a", "b"), "a b");
  EXPECT_EQ(join_with_space("a", " b"), "a b");
  EXPECT_EQ(join_with_space("你好\u3000", "b"), "你好\u3000b");
  EXPECT_EQ(join_with_space("a", ""), "a");
}

TEST(TranscriptMerge, WordSpans) {
  const std::string text = "it's well-known, 3D 東京";
  std::vector<std::string> words;
  // Spans are half-open byte ranges, so the length is end minus start.
  for (const auto& [start, end] : word_spans(text))
    words.push_back(text.substr(start, end - start));
  EXPECT_EQ(words, (std::vector<std::string>{"it's", "well-known", "3D"}));
  EXPECT_EQ(word_spans("end"), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
  EXPECT_TRUE(word_spans("東京 ...").empty());
}

}  // namespace
}  // namespace murmurpad::pipeline

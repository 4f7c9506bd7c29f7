// Merging the texts of successive preview ticks.
#include <gtest/gtest.h>

#include "transcription/local_preview.hpp"

namespace murmurpad::transcription {
namespace {

// Joins an earlier preview text with the next one, dropping from the next text the part that
// repeats the end of the earlier one.
TEST(PreviewText, OverlappingWordsOrCharactersAppearOnce) {
  struct Case {
    const char* previous;
    const char* next;
    const char* merged;
  };
  // Words match regardless of case and the earlier spelling stays. Chinese text overlaps by
  // characters, with a blank before the remainder; an existing blank at the seam is not doubled.
  const Case cases[] = {
      {"hello world this is", "this is a test", "hello world this is a test"},
      {"Hello brave new World", "world peace", "Hello brave new World peace"},
      {"Hello World", "world peace", "Hello World peace"},
      {"今天天气", "天气很好", "今天天气 很好"},
      {"", "new text", "new text"},
      {"old text", "", "old text"},
      {"good morning everyone", "totally different", "good morning everyone totally different"},
      {"seam ", "after", "seam after"},
      {"one two three four", "three four", "one two three four"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_preview_text(c.previous, c.next), c.merged) << c.previous << " + " << c.next;
  }
}


}  // namespace
}  // namespace murmurpad::transcription

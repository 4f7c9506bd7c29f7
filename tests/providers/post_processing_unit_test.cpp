/*
 * Runs transcript clean-up and error classification over small tables of inputs and exact outputs.
 * Whole-transcript processing is checked beside the punctuation conversion it relies on, and the
 * classifier is a separate text lookup with no shared state.
 */
#include <gtest/gtest.h>

#include "providers/post_processing.hpp"
#include "providers/usage_reports.hpp"

namespace murmurpad::providers {
namespace {

TEST(PostProcessing, BlankTextsPassUnchanged) {
  for (const char* blank : {"", "  ", " \n\t "}) {
    EXPECT_EQ(post_process_transcript(blank), blank);
  }
}

TEST(PostProcessing, FullWidthPunctuationBecomesAsciiOnlyWithoutCjkScript) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Spaces before a mark are dropped but a tab stays, and a run of marks keeps just its first: "q？
  // ：；" gives "q?".
  const Case cases[] = {
      {"a 、b", "a,b"},
      {"a ,b", "a,b"},
      {"a\t,b", "a\t,b"},
      {"   ,", ","},
      {"x！", "x!"},
      {"q？ ：；", "q?"},
      // Left alone: the full-width full stop and the corner brackets.
      {"a．「b」『c』", "a．「b」『c』"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_cjk_punctuation_to_ascii(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(post_process_transcript("Hello， world"), "Hello, world");
  // Text in CJK script keeps its full-width punctuation.
  EXPECT_EQ(post_process_transcript("你好，世界。"), "你好，世界。");
}

TEST(ErrorClassification, FirstMatchingGroupInOrder) {
  struct Case {
    const char* error;
    const char* expected;
  };
  // Group order decides: the second row contains "timeout", yet "api" in the host name matches the
  // earlier key group. Matching ignores letter case, and a bare status number matches nothing.
  const Case cases[] = {
      {"Invalid API key", "api_key_error"},
      {"Server timeout at api.groq.com", "api_key_error"},
      {"Connection TIMEOUT", "network_error"},
      {"网络连接失败", "network_error"},
      {"Failed to read audio FILE", "file_error"},
      {"No speech detected", "audio_content_error"},
      {"Internal Server Error", "server_error"},
      {"Rate limit exceeded", "rate_limit_error"},
      {"HTTP 503", "unknown_error"},
      {"", "unknown_error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_transcription_error(c.error), c.expected) << c.error;
  }
}

}  // namespace
}  // namespace murmurpad::providers

/*
 * Checks the tidying of a raw transcript, and separately the pattern that finds recorded audio
 * inside a request body. The tidying cuts a run of end marks down to one, then removes white space
 * before marks, and trims the ends. The pattern captures the encoded audio, and its whole match
 * can be replaced by a short placeholder.
 */
#include "pipeline/transcript_cleanup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmurpad::pipeline {
namespace {

TEST(TranscriptCleanup, CollapsesEndMarksAndRemovesSpaceBeforeMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello , world", "Hello, world"},
      {"Yes !", "Yes!"},
      {"Time : 10", "Time: 10"},
      {"A ; B", "A; B"},
      {"Really?!?!", "Really!"},
      {"Wait...", "Wait."},
      {"What!?", "What?"},
      {"Is it ready ??", "Is it ready?"},
      // Marks apart are not merged: the spaces go only after the runs were reduced.
      {"Really ? !", "Really?!"},
      {"Wait . . .", "Wait..."},
      {"3.14", "3.14"},
      {"U.S.A.", "U.S.A."},
      {"e.g. this", "e.g. this"},
      {"Hello ,, world", "Hello,, world"},
      {"first line\n.", "first line."},
      {"Bonjour\u00a0!", "Bonjour!"},
      {"Bonjour\u202f!", "Bonjour!"},
      {"word\u3000.", "word."},
      {"好的 。", "好的 。"},
      {"真的！！", "真的！！"},
      {"  hello world  ", "hello world"},
      {" \u3000 ", ""},
      {"", ""},
      {". hello", ". hello"},
  };
  for (const auto& [input, expected] : cases) {
    // The last mark of a run wins: "Really?!?!" ends in "!" and "What!?" in "?". Full-width marks
    // are left alone.
    EXPECT_EQ(clean_transcription_text(input), expected) << input;
  }
}

TEST(TranscriptCleanup, LongWhiteSpaceRunsWithoutMarks) {
  // The long run has no mark after it and must stay whole, while the one space before the final
  // period goes. The length makes a search that starts over at each space show up as a very slow
  // test.
  const std::string text = "a" + std::string(200000, ' ') + "b .";
  EXPECT_EQ(clean_transcription_text(text), "a" + std::string(200000, ' ') + "b.");
}

TEST(AudioDataUrlPattern, FindsTheBase64PayloadOfWavDataUrls) {
  const unicode::Regex& pattern = audio_data_url_pattern();
  for (const char* body : {R"({"input_audio":"data:audio/wav;base64,QUJD+/=="})",
                           R"({"input_audio": "data:audio/wav;base64,QUJD+/=="})",
                           "{\"input_audio\":\n\t\"data:audio/wav;base64,QUJD+/==\"}",
                           "{\"input_audio\":\u00a0\"data:audio/wav;base64,QUJD+/==\"}"}) {
    const auto caps = pattern.captures(body);
    // Asserted, because the next line reads the captures and would have nothing to read without a
    // match.
    ASSERT_TRUE(caps.has_value()) << body;
    EXPECT_EQ(caps->group(1)->text, "QUJD+/==") << body;
  }
  // The three refusals are another audio type, a value without its closing quote, and a "-", which
  // standard Base64 does not use.
  EXPECT_FALSE(pattern.is_match(R"({"input_audio":"data:audio/mpeg;base64,QUJD"})"));
  EXPECT_FALSE(pattern.is_match(R"({"input_audio":"data:audio/wav;base64,QUJD)"));
  EXPECT_FALSE(pattern.is_match(R"({"input_audio":"data:audio/wav;base64,QU-JD"})"));
  // The match covers the key, the colon and both quotes, so just the braces remain around the
  // placeholder.
  EXPECT_EQ(pattern.replace_all(R"({"input_audio":"data:audio/wav;base64,QUJD"})", "<audio>"),
            "{<audio>}");
}

}  // namespace
}  // namespace murmurpad::pipeline

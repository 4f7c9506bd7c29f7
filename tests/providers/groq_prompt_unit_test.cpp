/*
 * Checks how a language code and the user's vocabulary become the prompt and language value of a
 * Groq request, with no server involved. One builder picks a sentence for the language, appends
 * the vocabulary on a labelled line and cuts the result; the other works from the vocabulary
 * alone. Both hold to 896 bytes of UTF-8 and cut only between characters.
 */
#include <gtest/gtest.h>

#include "providers/groq_client.hpp"
#include "providers/groq_prompt.hpp"
#include "providers/groq_timed_service.hpp"

namespace murmurpad::providers {
namespace {

constexpr std::string_view kInstruction =
    "Please transcribe this audio with proper punctuation including commas, periods, question "
    "marks, exclamation marks, etc. Make sure every sentence ends with appropriate punctuation.";
constexpr std::string_view kDefault =
    "The quick brown fox jumps over the lazy dog. Isn't that wonderful? This meeting was very "
    "productive!";

TEST(GroqPrompt, SampleSentencesHoldTheirExactBytes) {
  struct Case {
    const char* code;
    std::size_t bytes;
  };
  // Sizes are UTF-8 bytes, not characters: the zh-Hans sentence has 20 characters of three bytes
  // each, hence 60.
  const Case cases[] = {{"en", 131},    {"ja", 144}, {"ko", 150}, {"es", 113}, {"fr", 124},
                        {"de", 121},    {"it", 112}, {"pt", 97},  {"ru", 190}, {"ar", 151},
                        {"hi", 227},    {"bn", 181}, {"pa", 236}, {"th", 272}, {"vi", 142},
                        {"tr", 101},    {"uk", 166}, {"fa", 143}, {"nl", 111}, {"zh-Hans", 60},
                        {"zh-Hant", 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(groq_prompt_sample_sentence(c.code).size(), c.bytes) << c.code;
    EXPECT_NE(groq_prompt_sample_sentence(c.code), kDefault) << c.code;
  }
  // The lookup is exact and case-sensitive, so a bare "zh" or an upper-case "EN" falls back to the
  // default sentence.
  for (const char* other : {"zh", "yue", "EN", ""}) {
    EXPECT_EQ(groq_prompt_sample_sentence(other), kDefault) << other;
  }
  EXPECT_EQ(groq_prompt_sample_sentence("zh-Hans"), "这次会议讨论了重要议题，达成了广泛共识。");
}

TEST(GroqPrompt, AutoTakesTheInstructionAndVocabularyFollowsOnItsOwnLine) {
  EXPECT_EQ(build_groq_prompt("auto", ""), kInstruction);
  EXPECT_EQ(kInstruction.size(), 179u);
  EXPECT_EQ(build_groq_prompt("auto", "\n  \r\n"), kInstruction);
  // Lines are trimmed, empty ones dropped and the rest joined with ", ".
  EXPECT_EQ(build_groq_prompt("en", "foo\r\nbar\n\n  baz  "),
            std::string(groq_prompt_sample_sentence("en")) + "\ncustom vocabulary: foo, bar, baz");
  EXPECT_EQ(build_groq_prompt("de", "x"), build_groq_prompt("de", "x"));
}

TEST(GroqPrompt, TheCutNeverSplitsACharacter) {
  // A three-byte character at bytes 895..897 is dropped; at 894..896 it stays.
  const std::string crossing = std::string(894, 'a') + "汉" + "xyz";
  EXPECT_EQ(truncate_prompt(crossing), std::string(894, 'a'));
  const std::string fitting = std::string(893, 'a') + "汉" + "xyz";
  EXPECT_EQ(truncate_prompt(fitting).size(), 896u);
  EXPECT_EQ(truncate_prompt("short"), "short");
  // The vocabulary is what gets cut; the sentence always survives.
  const std::string prompt = build_groq_prompt("auto", std::string(2000, 'v'));
  EXPECT_EQ(prompt.size(), 896u);
  EXPECT_TRUE(prompt.starts_with(kInstruction));
}

TEST(GroqRequest, LanguagesAsTheEndpointTakesThem) {
  EXPECT_EQ(groq_request_language("auto"), "");
  EXPECT_EQ(groq_request_language(""), "");
  // The script suffix selects a sample sentence but is dropped from the language sent.
  EXPECT_EQ(groq_request_language("zh-Hans"), "zh");
  EXPECT_EQ(groq_request_language("zh-Hant"), "zh");
  EXPECT_EQ(groq_request_language("zh"), "zh");
  EXPECT_EQ(groq_request_language("ja"), "ja");
}

TEST(GroqRequest, CreditPhrasesAreExactSubstrings) {
  EXPECT_TRUE(contains_groq_credit_phrase("开头 多谢您的收看,欢迎订阅我的频道"));
  // Only the comma differs from the line above: full-width here, ASCII there.
  EXPECT_FALSE(contains_groq_credit_phrase("多谢您的收看，欢迎订阅我的频道"));
  EXPECT_FALSE(contains_groq_credit_phrase(""));
  EXPECT_FALSE(contains_groq_credit_phrase("subtitles by the SubHub community"));
}

TEST(GroqTimedPrompt, WholeUpTo896BytesThenWholePiecesThatFit) {
  const std::string exact(896, 'a');
  // Trimming comes before measuring, so these 899 bytes still count as 896.
  EXPECT_EQ(build_vocabulary_prompt("  " + exact + "\n"), exact);
  EXPECT_EQ(build_vocabulary_prompt(" \n "), "");
  EXPECT_EQ(build_vocabulary_prompt("alpha\nbeta;gamma"), "alpha\nbeta;gamma");

  // 897 bytes: split at new lines, commas and semicolons and rejoined with ", ".
  const std::string piece(298, 'p');
  const std::string over = piece + "\n" + piece + ";" + piece;
  ASSERT_EQ(over.size(), 896u);
  // Two pieces join to 598 bytes; the third, now 299 bytes plus its separator, would make 899.
  EXPECT_EQ(build_vocabulary_prompt(over + "x"), piece + ", " + piece);
  // The first piece that no longer fits ends the prompt, shorter later pieces included.
  EXPECT_EQ(build_vocabulary_prompt(std::string(600, 'a') + "," + std::string(400, 'b') + ",c"),
            std::string(600, 'a'));
  // Full-width commas do not separate pieces.
  const std::string wide = std::string(450, 'w') + "，" + std::string(450, 'w');
  // A first piece that is too long by itself (903 bytes) is cut instead of dropped, or the prompt
  // would be empty.
  EXPECT_EQ(build_vocabulary_prompt(wide), wide.substr(0, 896));

  std::string first;
  for (int i = 0; i < 334; ++i) first += "汉";  // 1,002 bytes
  // 298 characters fill 894 bytes; a 299th would end at byte 897.
  EXPECT_EQ(build_vocabulary_prompt(first + ",b").size(), 894u);
}

}  // namespace
}  // namespace murmurpad::providers

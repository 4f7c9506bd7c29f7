// The vocabulary, the replacement rules and the filler words as file bytes, through the headless
// back end.
#include <gtest/gtest.h>

#include "config_headless.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using WordListCommands = ConfigHeadless;

std::string lines(int count, std::string_view end) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "term" + std::to_string(i) + (i + 1 < count ? "\n" : "");
  return text + std::string(end);
}

TEST_F(WordListCommands, VocabularyLimitCountsLinesAsWritten) {
  write_file(settings("vocabulary.txt"), "before");
  // A refused text writes nothing, so the refusals share one start.
  const HeadlessSession refused = run({
      headless_request(1, "save_vocabulary", {{"vocabulary", lines(100, "\n\n")}}),
      headless_request(2, "save_vocabulary", {{"vocabulary", lines(101, "")}}),
  });
  for (int id : {1, 2}) {
    EXPECT_EQ(answer(refused, id)["err"], "Vocabulary cannot exceed 100 words (one per line)");
  }
  EXPECT_EQ(file("vocabulary.txt"), "before");
  for (const std::string& text : {lines(100, "\n"), std::string()}) {
    EXPECT_EQ(call("save_vocabulary", {{"vocabulary", text}})["ok"], "Vocabulary saved successfully");
    EXPECT_EQ(file("vocabulary.txt"), text);
  }
}

TEST_F(WordListCommands, VocabularyIsKeptAsSavedInTheRunAndCleanedFromTheFile) {
  const std::string text = "  Kubernetes \r\n\nkubernetes\r\nfoo → 'bar'\n";
  const HeadlessSession session = run({
      headless_request(1, "save_vocabulary", {{"vocabulary", text}}),
  });
  ASSERT_EQ(answer(session, 1)["ok"], "Vocabulary saved successfully");
  EXPECT_EQ(file("vocabulary.txt"), text);
  EXPECT_EQ(mode("vocabulary.txt"), 0600U);
  // A new start reads the file and cleans it.
  EXPECT_EQ(call("get_vocabulary")["ok"], "Kubernetes\nfoo -> bar");
}

TEST_F(WordListCommands, RulesAndFillerWordsAreStoredInNormalForm) {
  EXPECT_EQ(call("save_text_replacements",
                 {{"replacements", {"'gpt' → chat", "GPT->other", "no arrow", "->word",
                                    "a -> b -> c", "A -> B -> C"}}})["ok"],
            "Text replacements saved");
  EXPECT_EQ(file("text_replacements.txt"), "gpt -> chat\nGPT -> other\na -> b -> c");
  EXPECT_EQ(call("get_text_replacements")["ok"], json({"gpt -> chat", "GPT -> other", "a -> b -> c"}));

  EXPECT_EQ(call("save_custom_filler_words", {{"words", {"um,", "UM", " 'like' ", "x → y"}}})["ok"],
            "Custom filler words saved");
  EXPECT_EQ(file("custom_filler_words.txt"), "um\nlike");
  EXPECT_EQ(file("text_replacements.txt"), "gpt -> chat\nGPT -> other\na -> b -> c\nx -> y");
  EXPECT_EQ(call("get_custom_filler_words")["ok"], json({"um", "like"}));

  EXPECT_EQ(call("save_custom_filler_words", {{"words", json::array()}})["ok"],
            "Custom filler words saved");
  EXPECT_EQ(file("custom_filler_words.txt"), "");
  EXPECT_EQ(file("text_replacements.txt"), "gpt -> chat\nGPT -> other\na -> b -> c\nx -> y");
}

TEST_F(WordListCommands, FirstReadMovesRulesOutOfTheFillerWords) {
  write_file(settings("custom_filler_words.txt"), "um\nfoo -> bar\nuh\n");
  EXPECT_EQ(call("get_text_replacements")["ok"], json({"foo -> bar"}));
  EXPECT_EQ(file("text_replacements.txt"), "foo -> bar");
  EXPECT_EQ(file("custom_filler_words.txt"), "um\nuh");
}

TEST_F(WordListCommands, BuiltInFillerWordsByLocale) {
  const json english = {"um", "uh", "hmm", "er", "uhm", "umm", "uhh", "erm"};
  const HeadlessSession session = run({
      headless_request(1, "get_default_filler_words", {{"locale", "ko"}}),
      headless_request(2, "get_default_filler_words", {{"locale", "en-US"}}),
      headless_request(3, "get_default_filler_words"),
      headless_request(4, "get_default_filler_words", {{"locale", "all"}}),
  });
  json korean = {"음", "어"};
  korean.insert(korean.end(), english.begin(), english.end());
  EXPECT_EQ(answer(session, 1)["ok"], korean);
  EXPECT_EQ(answer(session, 2)["ok"], english);
  EXPECT_EQ(answer(session, 3)["ok"], english);
  EXPECT_EQ(answer(session, 4)["ok"].size(), 45U);
}

}  // namespace
}  // namespace murmurpad::testing

#include "polish/vocabulary_learning.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat_reply.hpp"
#include "log/log.hpp"
#include "polish/active_polishing.hpp"
#include "polish_fixture.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_io.hpp"

namespace murmurpad::polish {
namespace {

using Strings = std::vector<std::string>;
using testing::HttpStandIn;
using testing::StandInReply;

constexpr std::string_view kGroqPath = "/openai/v1/chat/completions";

TEST(VocabularyDiffSummary, NamesWhatWasRemovedAndAdded) {
  struct Case {
    std::string original, edited, summary;
  };
  // The summary drops the common beginning and end and names what is left. "cloud code" and
  // "Claude Code" share only "ode", which leaves "cloud c" and "Claude C". In "a big cat" the
  // middle is "big " and is shown without its space. The line with the arrow appears only when
  // something was both removed and added.
  const std::vector<Case> cases = {
      {"cloud code", "Claude Code",
       "- Removed: \"cloud c\"\n+ Added: \"Claude C\"\n→ Change: \"cloud c\" → \"Claude C\""},
      {"same", "same", "No changes detected"},
      {"a big cat", "a cat", "- Removed: \"big\"\n"},
      {"a cat", "a big cat", "+ Added: \"big\"\n"},
      // The suffix never reaches into the prefix: "aa" → "aaa" adds one "a".
      {"aa", "aaa", "+ Added: \"a\"\n"},
      {"豆包牛市", "豆包流式", "- Removed: \"牛市\"\n+ Added: \"流式\"\n→ Change: \"牛市\" → \"流式\""},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_text_diff(c.original, c.edited), c.summary);
}

TEST(VocabularyReply, ReadsTheObjectUnderAnyKnownKey) {
  struct Case {
    std::string reply;
    Strings hotwords, confusable;
  };
  // The object may sit inside prose and a code fence. A list may also be one string, split at
  // ASCII or full-width commas, semicolons and line feeds, with blanks dropped. Entries that are
  // not strings are skipped. The first known key that is present decides, even with an unusable
  // value: "hotwords":null hides "hot_words". Without an object both lists stay empty.
  const std::vector<Case> cases = {
      {"Here you go:\n```json\n{\"hotwords\":[\"Claude\"],\"confusable_words\":[\"流式\"]}\n```",
       {"Claude"}, {"流式"}},
      {R"({"hotwords":"Claude, Cursor，Zed;Warp；\nGPT ,, "})", {"Claude", "Cursor", "Zed", "Warp", "GPT"}, {}},
      {R"({"hot_words":[" A ", 3, "", "B"],"mistake_words":["C"]})", {"A", "B"}, {"C"}},
      {R"({"hotwords":null,"hot_words":["A"],"confusables":{"x":1},"common_mistakes":["D"]})", {}, {}},
      {R"({"hotWords":["H"],"confusableWords":"E"})", {"H"}, {"E"}},
      {"not json at all", {}, {}},
      {"[\"Claude\"]", {}, {}},
      {"} {", {}, {}},
  };
  for (const auto& c : cases) {
    const ExtractedVocabulary parsed = parse_vocabulary_response(c.reply);
    EXPECT_EQ(parsed.hotwords, c.hotwords) << c.reply;
    EXPECT_EQ(parsed.confusable_words, c.confusable) << c.reply;
  }
}

class VocabularyLearningTest : public PolishTest {
 protected:
  VocabularyLearningTest() {
    // Discards events that are already queued, so that a later take() returns only what the test
    // caused.
    front_end_events().take();
    env_.emplace_back("MURMURPAD_GROQ_BASE_URL", server_.base_url());
  }

  VocabularyLearning learning(std::string key = "gsk_test_key_0123") {
    // The key is captured by value because the callback is called after this function has
    // returned. An empty key makes the lookup fail, which is how a test plays a missing key.
    return {state_, [key](const core::AppState&) -> Result<std::string> {
              if (key.empty()) return fail(std::string("Groq API key not set"));
              return key;
            }};
  }

  void learn(std::string original, std::string edited, VocabularyLearning with) {
    // The learning call takes the edited text before the original, the reverse of this helper.
    // Both are strings, so a swap would still compile.
    testing::run_io(learn_vocabulary_from_edit(std::move(with), std::move(edited),
                                               std::move(original), "session-1"));
  }

  HttpStandIn server_;
  core::AppState state_ = core::create_app_state(nullptr);
  log::ScopedCapture capture_;
};

TEST_F(VocabularyLearningTest, ACorrectedBrandNameEndsInTheVocabulary) {
  server_.on("POST", std::string(kGroqPath),
             StandInReply::json(chat_reply(
                 "```json\n{\"hotwords\":[\"Claude Code\",\"Gemini\"],\"confusable_words\":[]}\n```")));
  learn("cloud code", "Claude Code", learning());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests.front();
  EXPECT_EQ(request.header("Authorization"), "Bearer gsk_test_key_0123");
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body.at("messages").size(), 2u);
  // The user message carries both texts between markers, followed by the same summary that the
  // diff test above expects for this pair.
  EXPECT_EQ(body.at("messages").at(1).at("content"),
            "ORIGINAL:\n<<<cloud code>>>\n\nEDITED:\n<<<Claude Code>>>\n\nCHANGES DETECTED:\n"
            "- Removed: \"cloud c\"\n+ Added: \"Claude C\"\n→ Change: \"cloud c\" → \"Claude C\"");
  EXPECT_TRUE(body.contains("max_completion_tokens"));
  EXPECT_FALSE(body.contains("reasoning_effort"));
  EXPECT_FALSE(body.contains("response_format"));

  // "Gemini" is not in the edited text: only the supported term is added.
  EXPECT_EQ(read(config_dir() / "vocabulary.txt"), "Claude Code");
  EXPECT_EQ(mode_of(config_dir() / "vocabulary.txt"), 0600u);
  EXPECT_EQ(state_.vocabulary->get(), std::string("Claude Code"));
  // One successful edit raises two events in this order: the notice that the vocabulary changed,
  // then the one that carries the added terms.
  const auto events = front_end_events().take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "vocabulary-updated");
  EXPECT_EQ(events[1].payload.dump(), R"({"terms":["Claude Code"]})");
}

TEST_F(VocabularyLearningTest, HotwordsComeBeforeConfusableWords) {
  server_.on("POST", std::string(kGroqPath),
             StandInReply::json(chat_reply(
                 R"({"hotwords":["Zed"],"confusable_words":["zed","Warp","Cursor"]})")));
  // "zed" repeats "Zed" in another case and is merged into the earlier hotword. "Cursor" is left
  // out although the edit inserts it, so being supported by the edit is not enough to be added.
  learn("use said with walk and cursed", "use Zed with Warp and Cursor", learning());
  EXPECT_EQ(read(config_dir() / "vocabulary.txt"), "Zed\nWarp");
}

TEST_F(VocabularyLearningTest, AnEditThatInsertsNoTokenSendsNothing) {
  // The pairs differ only by punctuation, not at all, by a deleted word, or by a space turned into
  // a line feed. None of these gives the edited side a new token.
  for (const auto& [original, edited] : std::vector<std::pair<std::string, std::string>>{
           {"案例：Monica & Manus。", "案例：Monica & Manus"},
           {"Claude Code", "Claude Code"},
           {"one two three", "one three"},
           {"line one line two", "line one\nline two"}}) {
    auto extracted =
        testing::run_io(extract_vocabulary_from_edit(learning(), original, edited));
    // Having nothing to learn is a success with empty lists, not an error.
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_TRUE(extracted->hotwords.empty());
    EXPECT_TRUE(extracted->confusable_words.empty());
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(VocabularyLearningTest, FailuresAreLoggedWithTheSession) {
  // A missing key is reported even when the edit inserted nothing.
  learn("same", "same", learning(""));
  EXPECT_TRUE(capture_.contains(
      log::Level::warn, "⚠️ [PostEdit] Keyword extraction failed (session=session-1): Groq API "
                        "key error: Groq API key not set"));

  // The key callback now succeeds, but the chosen provider has no stored key. The message differs
  // from the first one, so the log tells the two lookups apart.
  AiPolishingSettings settings = default_ai_polishing_settings("Polish.");
  settings.active_provider = "openai";
  ASSERT_TRUE(persist_ai_polishing_settings(settings));
  learn("cloud code", "Claude Code", learning());
  EXPECT_TRUE(capture_.contains(log::Level::warn,
                                "(session=session-1): API key error: AI polishing API key not set"));

  settings.active_provider = "groq";
  ASSERT_TRUE(persist_ai_polishing_settings(settings));
  // With both keys found the request goes out, and the refusal by the service is what gets logged.
  // The capture still holds the earlier warnings, so each check looks for text of its own step.
  server_.on("POST", std::string(kGroqPath), StandInReply::json("{}", 500));
  learn("cloud code", "Claude Code", learning());
  EXPECT_TRUE(capture_.contains(log::Level::warn, "⚠️ [PostEdit] Keyword extraction failed "
                                                  "(session=session-1): AI polishing failed (500"));
  // Holds for the three failures together: none of them created the vocabulary file.
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "vocabulary.txt"));
}

}  // namespace
}  // namespace murmurpad::polish

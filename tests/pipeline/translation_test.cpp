// Translation of a final text with the engine the user chose, and when it does not translate.
#include "pipeline/translation.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/config_dir.hpp"
#include "pipeline/translation_client.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_on_runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::pipeline {
namespace {

// Replaces the translation and usage event hooks with recorders, so a test can check which engine,
// credentials, target and text were chosen without contacting an engine.
class Translation : public ::testing::Test {
 protected:
  Translation() {
    // The hook is a coroutine that reaches the fixture through its captured pointer, so the stored
    // closure must outlive the call. The strings are taken by value and live in the coroutine
    // itself.
    state.hooks.translate = [this](std::string engine, std::string credentials, std::string target,
                                   std::string text) -> asio::awaitable<Result<std::string>> {
      calls.push_back(engine + "|" + credentials + "|" + target + "|" + text);
      // The call is recorded before this check, so a failed translation still appears in calls.
      if (failure) co_return fail(*failure);
      co_return "[" + target + "] " + text;
    };
    state.hooks.send_usage_event = [this](std::string name,
                                          nlohmann::ordered_json params) -> asio::awaitable<void> {
      events.push_back(name + " " + params.dump());
      co_return;
    };
  }
  std::string translate(std::string text, std::optional<std::string> target, bool skip = false) {
    TranslationRequest request;
    request.text = std::move(text);
    request.target = std::move(target);
    request.skip = skip;
    return murmurpad::testing::run_on_runtime(translate_final_text(std::move(request), state));
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
  // the calling test.
  void choose_engine(const std::string& engine) {
    auto dir = core::app_data_dir();
    ASSERT_TRUE(dir);
    std::filesystem::create_directories(*dir);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // translation reads it.
    std::ofstream(*dir / "translation_engine.txt") << engine;
  }

  murmurpad::testing::TempHome home;
  ResultProcessorState state;
  std::vector<std::string> calls;
  std::vector<std::string> events;
  std::optional<std::string> failure;
};

TEST_F(Translation, TheLocalServerTranslatesWhenTheUserChoseIt) {
  // The stored name is trimmed and lowercased: " Ollama_Fanyi\n" reaches the hook as
  // "ollama_fanyi", with "local" as its credentials.
  choose_engine(" Ollama_Fanyi\n");
  EXPECT_EQ(translate("good morning everyone", "zh"), "[zh] good morning everyone");
  EXPECT_EQ(calls, (std::vector<std::string>{"ollama_fanyi|local|zh|good morning everyone"}));
  // One translation sends two events in order, the attempt and then the outcome, and the outcome
  // carries a display name instead of the engine's id.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find("translation_attempt"), std::string::npos);
  EXPECT_NE(events[1].find("\"engine\":\"Ollama Fanyi (Local)\""), std::string::npos);
  EXPECT_NE(events[1].find("\"success\":true"), std::string::npos);
}

TEST_F(Translation, TheWebEngineIsTheDefaultAndAFailureKeepsTheText) {
  failure = "Request Cancelled by user";
  EXPECT_EQ(translate("good morning everyone", "ja"), "good morning everyone");
  // No engine file was written here, which selects "google" with the credentials "free".
  EXPECT_EQ(calls, (std::vector<std::string>{"google|free|ja|good morning everyone"}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[1].find("\"success\":false"), std::string::npos);
  EXPECT_NE(events[1].find("\"error_message\":\"Request Cancelled by user\""), std::string::npos);
}

TEST_F(Translation, NoTargetADisabledOneOrASkipTranslatesNothing) {
  // A missing target, a blank one, "Disabled" with a capital letter and "auto" all leave the text
  // as it is.
  for (std::optional<std::string> target :
       {std::optional<std::string>(), std::optional<std::string>(" "),
        std::optional<std::string>("Disabled"), std::optional<std::string>("auto")}) {
    EXPECT_EQ(translate("hello", target), "hello");
  }
  // Chinese text with the target "zh" is not sent to the engine.
  EXPECT_EQ(translate("你好世界", "zh"), "你好世界");
  EXPECT_EQ(translate("hello", "fr", true), "hello");
  EXPECT_TRUE(calls.empty());
  // A translation that is not tried reports no attempt either.
  EXPECT_TRUE(events.empty());
}

// The hook the application installs reaches the engine the pipeline picked.
TEST(TranslationClient, TheChosenEngineTranslates) {
  murmurpad::testing::TempHome home;
  murmurpad::testing::HttpStandIn server;
  // Both engines point at the same server, so their requests land in one list in the order sent
  // and the path tells them apart.
  murmurpad::testing::ScopedEnv web("MURMURPAD_GOOGLE_TRANSLATE_BASE_URL", server.base_url());
  murmurpad::testing::ScopedEnv local("MURMURPAD_LOCAL_TRANSLATION_BASE_URL", server.base_url());
  server.on("GET", "/translate_a/single",
            murmurpad::testing::StandInReply::json(R"([[["Guten Morgen"]]])"));
  server.on("POST", "/translate",
            murmurpad::testing::StandInReply::json(R"({"translations":[{"text":"早上好"}]})"));
  EXPECT_EQ(murmurpad::testing::run_on_runtime(
                translate_with_engine("google", "free", "de", "good morning")),
            "Guten Morgen");
  EXPECT_EQ(murmurpad::testing::run_on_runtime(
                translate_with_engine("ollama_fanyi", "local", "Chinese", "good morning")),
            "早上好");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The space in the text must arrive as %20.
  EXPECT_EQ(requests[0].target,
            "/translate_a/single?client=gtx&dt=t&sl=auto&tl=de&q=good%20morning");
  // The body is compared as a string, so the order of its keys matters too.
  EXPECT_EQ(requests[1].body,
            R"({"source_lang":"auto","target_lang":"Chinese","text_list":["good morning"]})");
}

}  // namespace
}  // namespace murmurpad::pipeline

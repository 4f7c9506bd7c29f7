// The translation commands through the headless back end, on real settings files and a
// loopback stand-in of the web translation endpoint.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

// Each call of run is a session of its own. What one session saves reaches the next only through
// the files below home_, which is how the tests tell stored values from values held in memory.
class TranslationCommands : public ::testing::Test {
 protected:
  HeadlessSession run(const std::vector<json>& requests) {
    return run_headless(kHeadlessProgram, requests);
  }
  // Gives the first answer recorded for the id. Without one it gives a JSON string, which shows up
  // in a failed comparison; indexing that string with "ok" makes the JSON library throw, which
  // fails the test as well.
  static json answer(const HeadlessSession& session, int id) {
    const auto found = session.by_id.find(id);
    if (found == session.by_id.end() || found->second.empty()) return json("<no answer>");
    return found->second.front();
  }
  // A missing file gives "<missing>", so it can be told apart from a file that exists and is
  // empty.
  std::string file(const std::string& name) {
    return read_file(home_.data_dir() / name).value_or("<missing>");
  }
  TempHome home_;
};

TEST_F(TranslationCommands, StoredValuesAndTheirReadBack) {
  const HeadlessSession saved = run({
      headless_request(1, "save_translation_engine", {{"engine", "Ollama_Fanyi"}}),
      headless_request(2, "save_translation_engine", {{"engine", " google"}}),
      headless_request(3, "save_translation_target_language", {{"language", " ja "}}),
      headless_request(4, "save_translation_api_key", {{"engine", "ollama_fanyi"}, {"apiKey", "k"}}),
      headless_request(5, "save_translation_api_key", {{"engine", "google"}, {"apiKey", "   "}}),
  });
  EXPECT_EQ(answer(saved, 1), json({{"id", 1}, {"ok", "Translation engine saved successfully"}}));
  // The id is matched without regard to case but is not trimmed, so " google" is refused. One of
  // the two blanks in the message belongs to the rejected value.
  EXPECT_EQ(answer(saved, 2), json({{"id", 2}, {"err", "Invalid translation engine:  google"}}));
  EXPECT_EQ(answer(saved, 3),
            json({{"id", 3}, {"ok", "Translation target language saved successfully"}}));
  EXPECT_EQ(answer(saved, 4), json({{"id", 4}, {"err", "OllamaFanyi doesn't require API key"}}));
  EXPECT_EQ(answer(saved, 5), json({{"id", 5}, {"ok", "Translation API key saved successfully"}}));
  EXPECT_EQ(file("translation_engine.txt"), "ollama_fanyi");
  // The language is stored with its blanks and trimmed only when read, so the second session
  // answers "ja".
  EXPECT_EQ(file("voice_translation_target_language.txt"), " ja ");
  // A key of blanks alone is accepted and leaves an empty file rather than none.
  EXPECT_EQ(file("google_translate_api_key.txt"), "");

  // Has to be set before the session that tests the credentials. Nothing is expected to listen on
  // that port, so the probe fails and the credentials count as invalid.
  ScopedEnv unreachable("MURMURPAD_LOCAL_TRANSLATION_BASE_URL", "http://127.0.0.1:9");
  const HeadlessSession read = run({
      headless_request(1, "get_translation_engine"),
      headless_request(2, "get_translation_target_language"),
      headless_request(3, "get_translation_target_languages"),
      headless_request(4, "get_translation_api_key", {{"engine", "google"}}),
      headless_request(5, "test_translation_credentials", {{"engine", "OLLAMA_FANYI"}}),
      headless_request(6, "get_translation_engines"),
  });
  EXPECT_EQ(answer(read, 1)["ok"], "ollama_fanyi");
  EXPECT_EQ(answer(read, 2)["ok"], "ja");
  // The list follows the stored engine: 16 languages starting with Chinese for ollama_fanyi,
  // against 17 starting with zh-CN for the default engine.
  EXPECT_EQ(answer(read, 3)["ok"].size(), 16u);
  EXPECT_EQ(answer(read, 3)["ok"][0], json({"Chinese", "中文"}));
  EXPECT_EQ(answer(read, 4)["ok"], "");
  EXPECT_EQ(answer(read, 5)["err"], "Ollama Fanyi (Local) credentials are invalid");
  EXPECT_EQ(answer(read, 6)["ok"],
            json::parse(R"js([["google","Google Translate (Free)"],["ollama_fanyi","Ollama Fanyi (Local)"]])js"));
}

TEST_F(TranslationCommands, DefaultsWithoutStoredFiles) {
  const HeadlessSession read = run({
      headless_request(1, "get_translation_engine"),
      headless_request(2, "get_translation_target_language"),
      headless_request(3, "get_translation_target_languages"),
  });
  EXPECT_EQ(answer(read, 1)["ok"], "google");
  EXPECT_EQ(answer(read, 2)["ok"], "disable");
  // Stops the test on a wrong size, because the entry at index 16 is read below.
  ASSERT_EQ(answer(read, 3)["ok"].size(), 17u);
  EXPECT_EQ(answer(read, 3)["ok"][0], json({"zh-CN", "中文 (简体)"}));
  EXPECT_EQ(answer(read, 3)["ok"][16], json({"nl", "Nederlands"}));
}

TEST_F(TranslationCommands, TestTranslationProbesThenTranslatesFromAutomatic) {
  HttpStandIn web;
  ScopedEnv base("MURMURPAD_GOOGLE_TRANSLATE_BASE_URL", web.base_url());
  web.on("GET", "/translate_a/single", StandInReply::json(R"([[["こんにちは"]]])"));
  const HeadlessSession tested = run({
      headless_request(1, "test_translation", {{"text", "a 中"}, {"targetLanguage", "ja"}}),
  });
  EXPECT_EQ(answer(tested, 1), json({{"id", 1}, {"ok", "こんにちは"}}));
  const auto requests = web.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request is the fixed probe, "Hello" from English to zh-CN. Only the second carries
  // the user's text, with the source left to detection; 中 is the UTF-8 bytes E4 B8 AD, hence
  // %E4%B8%AD.
  EXPECT_EQ(requests[0].target, "/translate_a/single?client=gtx&dt=t&sl=en&tl=zh-CN&q=Hello");
  EXPECT_EQ(requests[1].target, "/translate_a/single?client=gtx&dt=t&sl=auto&tl=ja&q=a%20%E4%B8%AD");
  // The user's text stays out of the log.
  EXPECT_EQ(tested.stderr_text.find("a 中"), std::string::npos);
}

}  // namespace
}  // namespace murmurpad::testing

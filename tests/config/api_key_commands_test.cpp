// Saving and reading the providers' API keys, with the DashScope regions as loopback stand-ins.
#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using ApiKeyCommands = ConfigHeadless;

// Saves four keys in one run and reads them back in a second, so the second set of answers must
// come from the files that the first run left.
TEST_F(ApiKeyCommands, KeysAreStoredTrimmedAndPrivate) {
  const HeadlessSession saved = run({
      headless_request(1, "save_soniox_api_key", {{"apiKey", "  soniox-key \n"}}),
      headless_request(2, "save_mistral_api_key", {{"apiKey", " \t "}}),
      headless_request(3, "save_volcanoengine_api_key",
                       {{"apiKey", R"( {"access_token":"t","app_id":"a","extra":1} )"}}),
      headless_request(4, "save_api_key", {{"apiKey", " gsk_0123456789abcdef "}}),
  });
  EXPECT_EQ(answer(saved, 1)["ok"], "Soniox API key saved successfully");
  // A key of blanks is empty once trimmed. It is refused without creating a file, which is why the
  // later read reports a missing file.
  EXPECT_EQ(answer(saved, 2)["err"], "Mistral API key cannot be empty");
  EXPECT_EQ(answer(saved, 3)["ok"], "Volcengine API key saved successfully");
  EXPECT_EQ(answer(saved, 4)["ok"], "API key saved successfully");
  EXPECT_EQ(file("soniox_api_key.txt"), "soniox-key");
  EXPECT_EQ(mode("soniox_api_key.txt"), 0600U);
  EXPECT_EQ(file("mistral_api_key.txt"), "<missing>");
  // The credentials are rewritten before they are stored: "access_token" becomes "token", the
  // unknown field "extra" is dropped, and the result is compact JSON.
  EXPECT_EQ(file("volcanoengine_api_key.txt"), R"({"app_id":"a","token":"t"})");
  EXPECT_EQ(file("groq_api_key.txt"), "gsk_0123456789abcdef");
  // A saved key must not come back in the answers or the log. The closing quote in the search
  // matches the key where it ends a JSON string.
  for (const std::string& line : saved.lines) EXPECT_EQ(line.find("soniox-key\""), std::string::npos);
  EXPECT_EQ(saved.stderr_text.find("soniox-key"), std::string::npos);
  EXPECT_EQ(saved.stderr_text.find("gsk_0123456789abcdef"), std::string::npos);

  const HeadlessSession read = run({
      headless_request(1, "get_soniox_api_key"),
      headless_request(2, "get_mistral_api_key"),
      headless_request(3, "get_volcanoengine_api_key"),
      headless_request(4, "get_api_key"),
  });
  EXPECT_EQ(answer(read, 1)["ok"], "soniox-key");
  EXPECT_EQ(answer(read, 2)["err"], "mistral API key file does not exist");
  EXPECT_EQ(answer(read, 3)["ok"], R"({"app_id":"a","token":"t"})");
  EXPECT_EQ(answer(read, 4)["ok"], "gsk_0123456789abcdef");

  // A file holding only white space is told apart from a missing one: the error now says "is
  // empty" instead of "does not exist".
  write_file(settings("mistral_api_key.txt"), "  \n");
  EXPECT_EQ(call("get_mistral_api_key")["err"], "mistral API key file is empty");
}

TEST_F(ApiKeyCommands, VolcanoCredentialsThatCannotBeStored) {
  struct Case {
    std::string key;
    std::string error;
  };
  // An empty token gets the general format message, while an absent app_id is named. The last
  // entry ends after "Invalid JSON format: " because only the start of each error is compared,
  // leaving the parser's own detail open.
  const Case cases[] = {
      {"   ", "API key cannot be empty"},
      {R"({"app_id":"a","token":""})",
       "Invalid Volcengine API key format. Please provide a valid JSON format."},
      {R"({"token":"t"})", "Invalid Volcengine API key format: Missing required field: app_id"},
      {"not json", "Invalid Volcengine API key format: Invalid JSON format: "},
  };
  std::vector<std::pair<std::string, json>> requests;
  for (const Case& c : cases)
    requests.emplace_back("save_volcanoengine_api_key", json{{"apiKey", c.key}});
  const std::vector<json> replies = call_together(requests);
  // Replies are matched to cases by position, so the requests must stay in the order of the table.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const json& reply = replies[i];
    ASSERT_TRUE(reply.contains("err")) << cases[i].key;
    EXPECT_TRUE(reply.at("err").get<std::string>().starts_with(cases[i].error)) << reply;
  }
  EXPECT_EQ(file("volcanoengine_api_key.txt"), "<missing>");
}

TEST_F(ApiKeyCommands, QwenKeyIsStoredWithTheRegionThatAcceptedIt) {
  HttpStandIn mainland;
  HttpStandIn international;
  mainland.on("GET", "/api/v1/uploads", StandInReply::json(R"({"code":"InvalidApiKey"})", 401));
  international.on("GET", "/api/v1/uploads", StandInReply::json(R"({"data":{}})"));
  ScopedEnv mainland_url("MURMURPAD_QWEN_MAINLAND_BASE_URL", mainland.base_url());
  // The second region under another loopback name, so its label shows a host of its own.
  const std::string international_url = "http://localhost:" + std::to_string(international.port());
  ScopedEnv international_url_env("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", international_url);

  EXPECT_EQ(call("save_qwen_api_key", {{"apiKey", " sk-qwen-key "}})["ok"],
            "Qwen API key saved successfully (International (localhost))");
  // One request shows that the mainland was tried first and not repeated after its refusal. The
  // same count after the second save shows that the stored region was used directly.
  ASSERT_EQ(mainland.requests().size(), 1U);
  const RecordedRequest asked = international.requests().at(0);
  EXPECT_EQ(asked.target, "/api/v1/uploads?action=getPolicy&model=qwen3-asr-flash");
  // The key is already trimmed when it is sent for validation, not just when it is written: the
  // blanks around " sk-qwen-key " are gone from the header.
  EXPECT_EQ(asked.header("Authorization"), "Bearer sk-qwen-key");
  EXPECT_EQ(asked.header("Accept"), "application/json");
  EXPECT_EQ(file("qwen_api_key.txt"), "sk-qwen-key");
  EXPECT_EQ(file("qwen_base_url.txt"), international_url);
  EXPECT_EQ(mode("qwen_base_url.txt"), 0600U);

  // The stored region is asked first; the mainland is not contacted again.
  EXPECT_EQ(call("save_qwen_api_key", {{"apiKey", "sk-qwen-key"}})["ok"],
            "Qwen API key saved successfully (International (localhost))");
  EXPECT_EQ(mainland.requests().size(), 1U);
}

TEST_F(ApiKeyCommands, QwenKeyThatNoRegionAcceptsIsNotStored) {
  HttpStandIn mainland;
  mainland.on("GET", "/api/v1/uploads", StandInReply::json("{}", 401));
  ScopedEnv mainland_url("MURMURPAD_QWEN_MAINLAND_BASE_URL", mainland.base_url());
  // Nothing is expected to listen on this loopback port, so the second region fails at the
  // connection and gives a "Network error" line, where the first gives a status line.
  ScopedEnv international_url("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", "http://127.0.0.1:9");
  const json reply = call("save_qwen_api_key", {{"apiKey", "sk-refused"}});
  const std::string error = reply.value("err", "");
  // The error lists both regions in the order they were tried. The comparison stops after "Network
  // error: ", since the text that follows depends on how the connection failed.
  EXPECT_TRUE(error.starts_with("Failed to validate Qwen API key against available regions:\nEndpoint " +
                                mainland.base_url() + " returned status 401 Unauthorized\nNetwork error: "))
      << error;
  EXPECT_EQ(file("qwen_api_key.txt"), "<missing>");
  EXPECT_EQ(file("qwen_base_url.txt"), "<missing>");
}

// Both keys are planted with different values, so the answer shows which provider was consulted.
TEST_F(ApiKeyCommands, BeforeAnyChoiceInThisRunTheCurrentKeyIsGroqs) {
  write_file(settings("groq_api_key.txt"), "gsk_groq_key_0001");
  write_file(settings("mistral_api_key.txt"), "mistral-key-0001");
  EXPECT_EQ(call("get_current_api_key")["ok"], "gsk_groq_key_0001");
  ASSERT_EQ(call("save_api_provider", {{"provider", "mistral"}})["ok"], "API provider saved successfully");
  // A new start: nothing was chosen in this run, whatever provider the last one recorded.
  EXPECT_EQ(call("get_current_api_key")["ok"], "gsk_groq_key_0001");
}

// Pins the limit from both sides: "gsk_456789" has 10 characters and is refused, "gsk_4567890" has
// 11 and is returned.
TEST_F(ApiKeyCommands, GroqKeyNeedsMoreThanTenCharacters) {
  // The environment and both files hold the same short key, so no other source can supply an
  // acceptable one. Later only groq_api_key.txt changes, and its key is returned although the
  // variable still holds the short one.
  ScopedEnv env_key("GROQ_KEY", "gsk_456789");
  write_file(settings("groq_api_key.txt"), "gsk_456789");
  write_file(settings("api_key.txt"), "gsk_456789");
  EXPECT_EQ(call("get_api_key")["err"], "API key format is invalid");
  write_file(settings("groq_api_key.txt"), "gsk_4567890");
  EXPECT_EQ(call("get_api_key")["ok"], "gsk_4567890");
}

}  // namespace
}  // namespace murmurpad::testing

// Trying keys against loopback stand-ins of the providers: what is sent, what is answered, and
// that nothing is stored.
#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using KeyTestCommands = ConfigHeadless;

TEST_F(KeyTestCommands, GroqKeyIsTestedAgainstTheModelList) {
  HttpStandIn groq;
  groq.on("GET", "/openai/v1/models",
          std::vector<StandInReply>{StandInReply::json(R"({"data":[]})"),
                                    StandInReply::json(R"({"error":{}})", 401)});
  ScopedEnv groq_url("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  ASSERT_EQ(call("save_api_provider", {{"provider", "mistral"}})["ok"], "API provider saved successfully");

  const HeadlessSession tested = run({headless_request(1, "test_provider_api_key",
                                                       {{"provider", "GROQ"}, {"apiKey", " k\n"}})});
  EXPECT_EQ(answer(tested, 1)["ok"], "Groq API credentials are valid");
  ASSERT_EQ(groq.requests().size(), 1U);
  EXPECT_EQ(groq.requests()[0].header("Authorization"), "Bearer k");

  // Groq whatever provider is current; a refusal is answered and the cache is still cleared.
  const HeadlessSession refused = run({headless_request(1, "test_api_key", {{"apiKey", "bad"}})});
  EXPECT_EQ(answer(refused, 1)["err"], "Invalid Groq API credentials (Status: 401 Unauthorized)");
  EXPECT_EQ(groq.requests().size(), 2U);
  EXPECT_EQ(groq.requests()[1].header("Authorization"), "Bearer bad");

  const std::vector<std::string> before = {"groq_api_key.txt", "api_key.txt"};
  for (const std::string& name : before) EXPECT_EQ(file(name), "<missing>") << name;
}

TEST_F(KeyTestCommands, RefusedBeforeAnyRequest) {
  HttpStandIn server;
  ScopedEnv groq_url("MURMURPAD_GROQ_BASE_URL", server.base_url());
  ScopedEnv volcano_url("MURMURPAD_VOLCANOENGINE_BASE_URL", server.base_url());
  const HeadlessSession tested = run({
      headless_request(1, "test_provider_api_key", {{"provider", " groq"}, {"apiKey", "k"}}),
      headless_request(2, "test_volcanoengine_api_key", {{"apiKey", R"({"token":"t"})"}}),
      headless_request(3, "test_provider_api_key", {{"provider", "sensevoice"}, {"apiKey", ""}}),
      headless_request(4, "test_provider_api_key", {{"provider", "local-models"}, {"apiKey", "x"}}),
      headless_request(5, "test_volcanoengine_api_key", {{"apiKey", "{"}}),
  });
  EXPECT_EQ(answer(tested, 1)["err"], "Unknown provider:  groq");
  EXPECT_EQ(answer(tested, 2)["err"], "Missing required field: app_id");
  EXPECT_EQ(answer(tested, 3)["ok"], "SenseVoice local provider does not require an API key");
  EXPECT_EQ(answer(tested, 4)["ok"], "SenseVoice local provider does not require an API key");
  EXPECT_TRUE(answer(tested, 5)["err"].get<std::string>().starts_with("Invalid JSON format: "));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(KeyTestCommands, ProvidersAnswerThroughTheirServices) {
  HttpStandIn server;
  server.on("GET", "/v1/models", StandInReply::json("{}", 403));
  server.on("GET", "/v1/files", StandInReply::json("{}", 401));
  server.on("POST", "/v2/upload", StandInReply::json(R"({"error":"silent"})", 422));
  ScopedEnv mistral_url("MURMURPAD_MISTRAL_BASE_URL", server.base_url());
  ScopedEnv soniox_url("MURMURPAD_SONIOX_BASE_URL", server.base_url());
  ScopedEnv assemblyai_url("MURMURPAD_ASSEMBLYAI_BASE_URL", server.base_url());
  const HeadlessSession tested = run({
      headless_request(1, "test_mistral_api_key", {{"apiKey", "m"}}),
      headless_request(2, "test_soniox_api_key", {{"apiKey", "s"}}),
      headless_request(3, "test_assemblyai_api_key", {{"apiKey", " a "}}),
  });
  EXPECT_EQ(answer(tested, 1)["err"], "Invalid Mistral API credentials (Status: 403 Forbidden)");
  EXPECT_EQ(answer(tested, 2)["err"], "Invalid Soniox API credentials");
  EXPECT_EQ(answer(tested, 3)["ok"], "AssemblyAI API credentials are valid");
  for (const RecordedRequest& request : server.requests()) {
    if (request.path == "/v2/upload") {
      EXPECT_EQ(request.header("authorization"), "a");
    }
  }
}

TEST_F(KeyTestCommands, QwenTestNamesTheRegionAndStoresNothing) {
  HttpStandIn mainland;
  HttpStandIn international;
  mainland.on("GET", "/api/v1/uploads", StandInReply::json("{}", 401));
  international.on("GET", "/api/v1/uploads", StandInReply::json("{}"));
  ScopedEnv mainland_url("MURMURPAD_QWEN_MAINLAND_BASE_URL", mainland.base_url());
  ScopedEnv international_url("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL",
                              "http://localhost:" + std::to_string(international.port()));
  const HeadlessSession tested = run({headless_request(1, "test_qwen_api_key", {{"apiKey", " sk-q "}})});
  EXPECT_EQ(answer(tested, 1)["ok"], "Qwen API credentials are valid (International (localhost))");
  EXPECT_EQ(mainland.requests().size(), 1U);
  EXPECT_EQ(international.requests().at(0).header("Authorization"), "Bearer sk-q");
  EXPECT_EQ(file("qwen_base_url.txt"), "<missing>");
  EXPECT_EQ(file("qwen_api_key.txt"), "<missing>");
}

}  // namespace
}  // namespace murmurpad::testing

// The provider dialog's endpoint test through the headless back end, against a loopback chat
// service that the test scripts per path.
#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The content satisfies the schema variant at the first request, and the usage figure lets the
// program report a token rate.
constexpr std::string_view kPong =
    R"({"choices":[{"message":{"content":"{\"pong\":true}"}}],"usage":{"completion_tokens":16}})";
// Compared with the raw request text, so the order of the fields and the spelling of 0.0 are part
// of the expectation.
constexpr std::string_view kPingBody =
    R"({"model":"m","messages":[{"role":"user","content":"Please reply with a JSON object that )"
    R"(satisfies the schema: {\"pong\": true}."}],"temperature":0.0,"response_format":)"
    R"({"json_schema":{"name":"ping_response","schema":{"additionalProperties":false,)"
    R"("properties":{"pong":{"type":"boolean"}},"required":["pong"],"type":"object"}},)"
    R"("type":"json_schema"},"max_completion_tokens":512,"stream":false})";
// The second request after a passed ping; it asks for no response format and sends no temperature.
constexpr std::string_view kStreamBody =
    R"({"model":"m","messages":[{"role":"user","content":"Say hi"}],"max_completion_tokens":512,)"
    R"("stream":true})";

// A chat service that answers the ping, and streams when asked to.
StandInReply chat_service(const RecordedRequest& request) {
  // The ping sends stream as false and the follow-up as true, so this one field tells the two
  // apart. A body without the field counts as a ping.
  if (json::parse(request.body).value("stream", false)) {
    return StandInReply::streamed({"data: {\"choices\":[]}\n\n", "data: [DONE]\n\n"});
  }
  return StandInReply::json(std::string(kPong));
}

// Adds a scripted chat server to the headless fixture. A test first stores a provider record if it
// needs one, then runs the command, and afterwards compares three things: the reply, the requests
// the server saw and the record left on disk.
class EndpointTestCommand : public ConfigHeadless {
 protected:
  // Writes both files the program needs: the settings that name the active provider, and that
  // provider's own record. It has to run before the program is started with a request that relies
  // on them.
  void store_active(const std::string& provider, const json& record) {
    write_file(settings("ai_polishing/settings.json"),
               json{{"active_provider", provider},
                    {"prompt", "Polish."},
                    {"context_rounds", 0},
                    {"similarity_threshold", 0.25}}
                   .dump());
    write_file(settings("ai_polishing/" + provider + ".json"), record.dump());
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> seen;
    for (const RecordedRequest& request : server_.requests()) seen.push_back(request.path);
    return seen;
  }
  HttpStandIn server_;
};

TEST_F(EndpointTestCommand, ABaseUrlIsCorrectedToTheChatPath) {
  server_.on("POST", "/v1/chat/completions", HttpStandIn::Responder(chat_service));
  // The stored endpoint and model differ from the tested ones, which makes it visible below which
  // fields the test replaces and which it leaves alone.
  store_active("custom", {{"provider", "custom"},
                          {"endpoint", "https://old.example.test/v1"},
                          {"model", "old-model"},
                          {"temperature", 0.5},
                          {"custom_models", {"m"}},
                          {"model_tps", {{"old-model", 3.5}}}});
  const std::string base = server_.base_url() + "/v1";
  // No provider is sent, so the active one, custom, is used. The slash and the space at the end of
  // the endpoint are dropped before paths are appended.
  const HeadlessSession session = run({headless_request(
      1, "test_ai_polishing_api", {{"endpoint", base + "/ "}, {"apiKey", "sk-typed-key"}, {"model", "m"}})});
  const json reply = answer(session, 1);
  ASSERT_TRUE(reply.contains("ok")) << reply;
  const json& result = reply["ok"];
  const std::string url = base + "/chat/completions";
  EXPECT_EQ(result["message"],
            "Ping OK (JSON schema supported, SSE streaming supported) - URL auto-corrected to: " + url);
  EXPECT_EQ(result["endpoint"], url);
  EXPECT_EQ(result["provider"], "custom");
  EXPECT_EQ(result["model"], "m");
  EXPECT_EQ(result["supports_json_schema"], true);
  EXPECT_EQ(result["supports_streaming"], true);
  EXPECT_EQ(result["supports_audio"], false);
  EXPECT_EQ(result["schema_mode"], "json_schema");
  // Streaming is false here although supports_streaming is true: this object describes the ping,
  // which was not streamed, while the other field comes from the separate stream request.
  EXPECT_EQ(result["schema_protocol"],
            json({{"api_style", "chat_completions"}, {"response_protocol", "json_schema"},
                  {"token_param", "max_completion_tokens"}, {"streaming", false}}));
  EXPECT_TRUE(result["tokens_per_second"].is_number());
  // The default JSON type would sort the keys. Parsing the raw line with the ordered type keeps
  // the order of the output, where success comes first.
  EXPECT_EQ(ordered_json::parse(session.answer_line(1))["ok"].dump().find("{\"success\":true,"), 0U);

  // Two variants on each of the first two candidates, the ping on the third, then the stream.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1", "/v1", "/v1/v1/chat/completions",
                                               "/v1/v1/chat/completions", "/v1/chat/completions",
                                               "/v1/chat/completions"}));
  // Four failed requests come first, so index 4 is the ping and index 5 the stream.
  EXPECT_EQ(server_.requests()[4].body, kPingBody);
  EXPECT_EQ(server_.requests()[5].body, kStreamBody);

  // Endpoint, model and key take the tested values and the whole result is kept as last_test.
  // Temperature, custom models and the rate recorded for old-model survive the rewrite.
  const json stored = json::parse(file("ai_polishing/custom.json"));
  EXPECT_EQ(stored["endpoint"], url);
  EXPECT_EQ(stored["model"], "m");
  EXPECT_EQ(stored["api_key"], "sk-typed-key");
  EXPECT_EQ(stored["last_test"], result);
  EXPECT_EQ(stored["supports_streaming"], true);
  EXPECT_EQ(stored["temperature"], 0.5);
  EXPECT_EQ(stored["model_tps"], json({{"old-model", 3.5}}));
  EXPECT_EQ(stored["custom_models"], json({"m"}));
  // The key was typed into the request, so it must not turn up in the program's log output.
  EXPECT_EQ(session.stderr_text.find("sk-typed-key"), std::string::npos);
}

// A keyless local server is tested and then saved with the same settings: the save keeps what
// the test found.
TEST_F(EndpointTestCommand, SavingATestedKeylessServerKeepsTheTestFindings) {
  server_.on("POST", "/v1/chat/completions", HttpStandIn::Responder(chat_service));
  // The record points to another endpoint, so the tested URL can only get into it through the
  // commands below.
  store_active("ollama", {{"provider", "ollama"}, {"endpoint", "http://localhost:11434/v1/chat/completions"},
                          {"model", "gemma3:4b"}});
  const std::string url = server_.base_url() + "/v1/chat/completions";
  // Test and save are separate runs because the save must find the record that the test wrote.
  const HeadlessSession tested = run({headless_request(
      1, "test_ai_polishing_api", {{"provider", "ollama"}, {"endpoint", url}, {"apiKey", ""}, {"model", "m"}})});
  ASSERT_TRUE(answer(tested, 1).contains("ok")) << answer(tested, 1);
  const HeadlessSession saved = run({headless_request(
      1, "save_ai_polishing_provider_settings",
      {{"provider", "ollama"}, {"endpoint", url}, {"apiKey", ""}, {"model", "m"}})});
  ASSERT_TRUE(answer(saved, 1).contains("ok")) << answer(saved, 1);

  const json stored = json::parse(file("ai_polishing/ollama.json"));
  // An empty key is left out of the record rather than stored as an empty string.
  EXPECT_FALSE(stored.contains("api_key")) << stored;
  // Saving the same endpoint, key and model leaves the findings as they were, equal to the reply
  // of the test.
  EXPECT_EQ(stored["last_test"], answer(tested, 1)["ok"]) << stored;
  EXPECT_EQ(stored["supports_json_schema"], true) << stored;
}

TEST_F(EndpointTestCommand, EveryCandidateFailing) {
  // The suffixes stand in the order in which the candidates are tried. The last one, /completions,
  // is therefore the one named in the error.
  for (const std::string suffix : {"", "/v1/chat/completions", "/chat/completions", "/v1/completions", "/completions"}) {
    server_.on("POST", "/api" + suffix, StandInReply::text("no route here", 404));
  }
  const std::string base = server_.base_url() + "/api";
  const json reply = call("test_ai_polishing_api",
                          {{"provider", "openai"}, {"endpoint", base}, {"apiKey", "k"}, {"model", "m"}});
  EXPECT_EQ(reply["err"], "AI polishing API test failed. Tried 5 endpoints. Last error: Endpoint " +
                              base + "/completions failed: HTTP 404 Not Found: no route here");
  // Five candidates with two variants each. A 404 causes no resend, so there are exactly 10.
  EXPECT_EQ(server_.requests().size(), 10U);
  // A failed test leaves no provider record behind.
  EXPECT_FALSE(std::filesystem::exists(settings("ai_polishing/openai.json")));

  // A full chat path is tried alone.
  const json one = call("test_ai_polishing_api", {{"provider", "openai"},
                                                  {"endpoint", base + "/chat/completions/"},
                                                  {"apiKey", "k"}, {"model", "m"}});
  EXPECT_EQ(one["err"], "AI polishing API test failed. Tried 1 endpoints. Last error: Endpoint " +
                            base + "/chat/completions failed: HTTP 404 Not Found: no route here");
}

TEST_F(EndpointTestCommand, GroqIsTestedOnItsOwnEndpoint) {
  // Set before call(), which starts the program that reads it; it points the Groq address at the
  // local server.
  ScopedEnv groq_url("MURMURPAD_GROQ_BASE_URL", server_.base_url());
  server_.on("POST", "/openai/v1/chat/completions",
             StandInReply::json(R"({"choices":[{"message":{"content":"pong"}}]})"));
  // The name is accepted in capitals and with spaces around it. The endpoint sent along is
  // ignored: the requests and the stored record both show Groq's own path.
  const json reply = call("test_ai_polishing_api", {{"provider", " GROQ "},
                                                    {"endpoint", "https://elsewhere.example.test/v1"},
                                                    {"apiKey", "gsk_typed_0123456789"},
                                                    {"model", "m"}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  // No event stream: the answer is plain JSON.
  EXPECT_EQ(reply["ok"]["message"], "Ping OK (JSON schema supported)");
  EXPECT_EQ(reply["ok"]["schema_protocol"]["streaming"], false);
  EXPECT_FALSE(reply["ok"].contains("tokens_per_second"));
  const std::string url = server_.base_url() + "/openai/v1/chat/completions";
  EXPECT_EQ(json::parse(file("ai_polishing/groq.json"))["endpoint"], url);
  // Only POST requests are held to the chat path; other methods may go elsewhere.
  for (const RecordedRequest& request : server_.requests()) {
    if (request.method == "POST") {
      EXPECT_EQ(request.path, "/openai/v1/chat/completions");
    }
  }

  // Replaces the earlier answer on this route. With a fixed endpoint there are no candidates to
  // count, so the error gives the HTTP status directly, along with a hint about the key.
  server_.on("POST", "/openai/v1/chat/completions", StandInReply::text("bad key", 401));
  EXPECT_EQ(call("test_ai_polishing_api", {{"provider", "groq"}, {"apiKey", "gsk_typed_0123456789"}})["err"],
            "Groq API test failed: HTTP 401 Unauthorized: bad key. Please check your API key.");
}

TEST_F(EndpointTestCommand, ASavedKeyIsTestedOnlyAtItsOwnService) {
  server_.on("POST", "/v1/chat/completions", HttpStandIn::Responder(chat_service));
  // The saved key belongs to the host in this record. The first request below names a different
  // host and no key, so the program would have to take the saved one there.
  store_active("openai", {{"provider", "openai"},
                          {"endpoint", "https://api.example.test/v1/chat/completions"},
                          {"model", "m"},
                          {"api_key", "sk-saved-openai"}});
  const std::string elsewhere = server_.base_url() + "/v1/chat/completions";
  EXPECT_EQ(call("test_ai_polishing_api", {{"endpoint", elsewhere}})["err"],
            "The saved API key is not sent to 127.0.0.1; enter the key");
  // The refusal comes before anything is sent, not after a failed attempt.
  EXPECT_TRUE(server_.requests().empty());

  // This provider has no record and the request brings no key; the key saved for openai is not
  // used in its place.
  EXPECT_EQ(call("test_ai_polishing_api", {{"provider", "deepseek"}})["err"],
            "AI polishing API key not set");
}

TEST_F(EndpointTestCommand, APassedTestThatCannotBeStoredAnswersTheStoreError) {
  server_.on("POST", "/v1/chat/completions", HttpStandIn::Responder(chat_service));
  // A directory where the record file belongs makes reading it fail for every user, root included.
  // The record is read before it is written, since its other fields are kept, so the error speaks
  // of reading.
  std::filesystem::create_directories(settings("ai_polishing/custom.json"));
  const json reply = call("test_ai_polishing_api",
                          {{"provider", "custom"}, {"endpoint", server_.base_url() + "/v1/chat/completions"},
                           {"apiKey", "k"}, {"model", "m"}});
  ASSERT_TRUE(reply.contains("err")) << reply;
  EXPECT_TRUE(reply["err"].get<std::string>().starts_with("Failed to read AI polishing provider config: "))
      << reply;
  // Shows that the test itself passed and only the storing failed, yet the reply is an error.
  EXPECT_EQ(server_.requests().size(), 2U);  // the ping and the stream were sent
}

}  // namespace
}  // namespace murmurpad::testing

// The provider dialog's model picker: the models URL of a chat endpoint, and the list fetched from
// a loopback stand-in through the headless back end.
#include <gtest/gtest.h>

#include <deque>

#include "config/model_list.hpp"
#include "config_headless.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

TEST(ModelsUrl, FollowsTheEndpointsShape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/v1/chat/completions", "https://h/v1/models"},
      {"https://h/v1/chat/completions///", "https://h/v1/models"},
      {"  https://h/openai/v1/chat/completions ", "https://h/openai/v1/models"},
      {"https://h/v1/completions", "https://h/v1/models"},
      {"https://h/chat/completions", "https://h/v1/models"},
      {"https://h/v1beta/openai/chat/completions", "https://h/v1beta/openai/v1/models"},
      {"https://h/api/v1", "https://h/api/v1/models"},
      {"https://h/v1/x/y", "https://h/v1/models"},
      {"https://h", "https://h/v1/models"},
      {"http://h:8080/base/path", "http://h:8080/v1/models"},
      {"https://h:443/base", "https://h/v1/models"},
      {"not a url", "not a url/v1/models"},
  };
  for (const auto& [endpoint, expected] : cases) {
    EXPECT_EQ(config::models_url_for_endpoint(endpoint), expected) << endpoint;
  }
}

class ModelListCommand : public ConfigHeadless {
 protected:
  ModelListCommand() : groq_url_("MURMURPAD_GROQ_BASE_URL", server_.base_url()) {}
  json fetch(json args) { return call("fetch_llm_provider_models", std::move(args)); }
  HttpStandIn server_;
  ScopedEnv groq_url_;
};

TEST_F(ModelListCommand, NoArgumentsAskGroqWithItsKey) {
  write_file(settings("groq_api_key.txt"), "gsk_models_key_0123456789");
  server_.on("GET", "/openai/v1/models",
             StandInReply::json(R"({"object":"list","data":[{"id":"a","owned_by":"o"},)"
                                R"({"id":"b","owned_by":null,"name":"Bee"},["c","x","Cee"]],)"
                                R"("models":[{"id":"ignored"}]})"));
  const HeadlessSession session = run({headless_request(1, "fetch_llm_provider_models")});
  EXPECT_EQ(session.answer_line(1),
            R"({"id":1,"ok":{"models":[{"id":"a","name":"a","owned_by":"o"},)"
            R"({"id":"b","name":"Bee","owned_by":null},{"id":"c","name":"Cee","owned_by":"x"}],)"
            R"("message":null}})");
  ASSERT_EQ(server_.requests().size(), 1U);
  const RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/openai/v1/models");
  EXPECT_EQ(request.header("Authorization"), "Bearer gsk_models_key_0123456789");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(session.stderr_text.find("gsk_models_key_0123456789"), std::string::npos);
}

TEST_F(ModelListCommand, RepliesAndTheirFailures) {
  const std::string five_hundred(500, 'e');
  const std::string two_hundred(200, 'f');
  struct Case {
    std::string path;
    StandInReply reply;
    std::string expected;  // the answer line after {"id":N,
    bool whole = true;     // else the line's start: the client's own text follows
  };
  const std::vector<Case> cases = {
      {"/empty", StandInReply::json("{}"), R"("ok":{"models":[],"message":null}})"},
      {"/models-key", StandInReply::json(R"({"models":[{"id":"m"}]})"),
       R"("ok":{"models":[{"id":"m","name":"m","owned_by":null}],"message":null}})"},
      {"/data-empty", StandInReply::json(R"({"data":[],"models":[{"id":"m"}]})"),
       R"("ok":{"models":[],"message":null}})"},
      {"/long", StandInReply::text(five_hundred, 404),
       R"("err":"Models API returned error (404 Not Found): )" + five_hundred.substr(0, 200) +
           R"(..."})"},
      {"/exact", StandInReply::text(two_hundred, 401),
       R"("err":"Models API returned error (401 Unauthorized): )" + two_hundred + R"("})"},
      // Bodies that break off after the headers: an error's counts as empty, a list's is a fault.
      {"/cut-error", StandInReply::broken_off(two_hundred, 10, 500),
       R"("err":"Models API returned error (500 Internal Server Error): "})"},
      {"/cut", StandInReply::broken_off(R"({"data":[{"id":"m"}]})", 4),
       R"("err":"Failed to read response body: transfer failed (http://127.0.0.1:)", false},
  };
  std::vector<json> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    server_.on("GET", cases[i].path + "/v1/models", cases[i].reply);
    requests.push_back(
        headless_request(static_cast<int>(i + 1), "fetch_llm_provider_models",
                         {{"provider", "custom"},
                          {"endpoint", server_.base_url() + cases[i].path + "/v1/chat/completions"},
                          {"apiKey", "sk-typed"}}));
  }
  const HeadlessSession session = run(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string line = session.answer_line(static_cast<int>(i + 1));
    const std::string expected = "{\"id\":" + std::to_string(i + 1) + "," + cases[i].expected;
    if (cases[i].whole) {
      EXPECT_EQ(line, expected) << cases[i].path;
    } else {
      EXPECT_TRUE(line.starts_with(expected)) << cases[i].path << ": " << line;
    }
  }
}

TEST_F(ModelListCommand, UnreadableListsNameTheReadersFault) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"data":[{"owned_by":"o"}]})", "missing field `id`"},
      {R"([{"id":"a"}])", "invalid type"},
      {R"({"data":[],"data":[]})", "duplicate field `data`"}};
  // A server for each body, all asked in one run.
  std::deque<HttpStandIn> servers(cases.size());
  std::vector<std::pair<std::string, json>> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    servers[i].on("GET", "/v1/models", StandInReply::json(cases[i].first));
    requests.emplace_back(
        "fetch_llm_provider_models",
        json{{"endpoint", servers[i].base_url() + "/v1/chat/completions"}, {"apiKey", "sk-typed"}});
  }
  const std::vector<json> answers = call_together(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [body, fault] = cases[i];
    ASSERT_TRUE(answers[i].contains("err")) << body;
    const std::string error = answers[i].at("err");
    EXPECT_TRUE(error.starts_with("Failed to parse models response: ")) << error;
    EXPECT_NE(error.find(fault), std::string::npos) << error;
  }
}

TEST_F(ModelListCommand, ASavedKeyGoesOnlyToItsOwnService) {
  write_file(settings("ai_polishing/openai.json"),
             R"({"provider":"openai","endpoint":"https://api.example.test/v1/chat/completions",)"
             R"("model":"m","api_key":"sk-saved-openai"})");
  server_.on("GET", "/v1/models", StandInReply::json(R"({"data":[{"id":"m"}]})"));
  const std::string elsewhere = server_.base_url() + "/v1/chat/completions";
  EXPECT_EQ(fetch({{"provider", "OpenAI"}, {"endpoint", elsewhere}})["err"],
            "The saved API key is not sent to 127.0.0.1; enter the key");
  EXPECT_TRUE(server_.requests().empty());

  // Typed into the dialog, a key goes where the dialog says.
  EXPECT_TRUE(fetch({{"provider", "openai"}, {"endpoint", elsewhere}, {"apiKey", " sk-typed "}})
                  .contains("ok"));
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer sk-typed");

  // Never over plain HTTP to another machine, typed or not.
  const json plain = fetch({{"endpoint", "http://192.0.2.1/v1/chat/completions"}, {"apiKey", "k"}});
  EXPECT_EQ(plain["err"],
            "Failed to fetch models: refusing to send the key over plain HTTP to "
            "http://192.0.2.1/v1/models");
}

TEST_F(ModelListCommand, OllamaAsksWithoutAKey) {
  write_file(
      settings("ai_polishing/settings.json"),
      R"({"active_provider":"ollama","prompt":"p","context_rounds":0,"similarity_threshold":0.25})");
  write_file(settings("ai_polishing/ollama.json"),
             json{{"provider", "ollama"},
                  {"endpoint", server_.base_url() + "/v1/chat/completions"},
                  {"model", "llama3"}}
                 .dump());
  server_.on("GET", "/v1/models", StandInReply::json(R"({"data":[{"id":"llama3"}]})"));
  EXPECT_EQ(fetch({{"provider", "  "}})["ok"]["models"][0]["id"], "llama3");
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.requests()[0].header("Authorization").value_or("<none>").substr(0, 6),
            "Bearer");
  EXPECT_LE(server_.requests()[0].header("Authorization").value_or("<none>").size(), 7U);
}

}  // namespace
}  // namespace murmurpad::testing

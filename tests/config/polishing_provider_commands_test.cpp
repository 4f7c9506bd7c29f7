// One polishing provider's endpoint, model, key, temperature and reasoning effort as the provider
// dialog saves them, through the headless back end on real provider files.
#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Most tests here write a provider record that has already passed its connection test, run a save
// command and compare the file with the record they expect. The expected text is built from the
// same helpers: tested_record() gives the start, untested() takes away what a change must forget,
// and the test then sets the changed field. This makes two things visible at once, that a real
// change drops the test result and that an unchanged value leaves the file alone. The endpoint
// below is shared by the record and its test result, so both describe the same connection.
constexpr std::string_view kEndpoint = "https://api.example.test/v1/chat/completions";

// The result is built anew on each call with a fixed time, so two calls give identical text. The
// ordered type keeps the keys as listed, which the byte comparisons rely on.
ordered_json last_test() {
  return ordered_json{{"success", true},
                      {"supports_json_schema", true},
                      {"supports_streaming", true},
                      {"supports_audio", true},
                      {"message", "Ping OK (JSON schema supported, SSE streaming supported)"},
                      {"tested_at", 1765000000},
                      {"schema_protocol",
                       {{"api_style", "chat_completions"},
                        {"response_protocol", "json_schema"},
                        {"token_param", "max_completion_tokens"},
                        {"streaming", true}}},
                      {"schema_mode", "json_schema"},
                      {"provider", "openai"},
                      {"endpoint", kEndpoint},
                      {"model", "gpt-4.1-mini"},
                      {"tokens_per_second", 48.5}};
}

// A tested record in the writer's own form, so an unchanged record reads back byte for byte.
ordered_json tested_record() {
  // The protocol and the support flags stand both at the top level and inside last_test. A change
  // has to clear the top-level copies too, and removing last_test alone would not do that.
  return ordered_json{{"provider", "openai"},
                      {"display_name", "OpenAI"},
                      {"endpoint", kEndpoint},
                      {"api_key", "sk-stored-key"},
                      {"model", "gpt-4.1-mini"},
                      {"reasoning_effort", "low"},
                      {"temperature", 0.5},
                      {"schema_protocol", last_test()["schema_protocol"]},
                      {"schema_mode", "json_schema"},
                      {"supports_json_schema", true},
                      {"supports_streaming", true},
                      {"supports_audio", true},
                      {"last_test", last_test()},
                      {"model_tps", {{"gpt-4.1-mini", 48.5}}},
                      {"custom_models", {"gpt-4.1"}},
                      {"custom_endpoints", {"https://backup.example.test/v1"}}};
}

// The record is taken by value, so the caller's copy stays tested. The two flags are set to false
// and not removed, because the writer keeps them in the file. supports_audio, the measured speeds
// and the custom lists remain, as they outlive a change of endpoint, model or key.
ordered_json untested(ordered_json record) {
  for (const char* key : {"schema_protocol", "schema_mode", "last_test"}) record.erase(key);
  record["supports_json_schema"] = false;
  record["supports_streaming"] = false;
  return record;
}

class PolishingProviderCommands : public ConfigHeadless {
 protected:
  // The active provider and the record are independent: store("groq", tested_record()) makes Groq
  // active but writes openai.json. Tests use this to show that a command reaches a provider that
  // is not the active one.
  void store(const std::string& active, const ordered_json& record) {
    write_file(settings("ai_polishing/settings.json"),
               json{{"active_provider", active},
                    {"prompt", "Polish."},
                    {"context_rounds", 0},
                    {"min_words", 0},
                    {"similarity_threshold", 0.25}}
                   .dump());
    // The indent of 2 matches the back end's own output. With another indent, a test for an
    // unchanged file would fail whenever the back end rewrote equal values.
    write_file(settings("ai_polishing/" + record["provider"].get<std::string>() + ".json"),
               record.dump(2));
  }
  // Returns the raw text, so callers can compare bytes or parse it for single fields.
  std::string record(const std::string& provider) const {
    return file("ai_polishing/" + provider + ".json");
  }
};

TEST_F(PolishingProviderCommands, EndpointAndModelChangesForgetTheTestOnly) {
  store("openai", tested_record());
  const std::string before = record("openai");
  struct Refused {
    std::string command;
    json args;
    std::string error;
  };
  const std::vector<Refused> refused = {
      {"save_ai_polishing_endpoint", {{"endpoint", "HTTPS://x"}}, "AI polishing endpoint must start with http:// or https://"},
      {"save_ai_polishing_endpoint", {{"endpoint", "ftp://x"}}, "AI polishing endpoint must start with http:// or https://"},
      {"save_ai_polishing_endpoint", {{"endpoint", " \t "}}, "AI polishing endpoint cannot be empty"},
      {"save_ai_polishing_model", {{"model", "  "}}, "Model name cannot be empty"},
      {"save_ai_polishing_api_key", {{"apiKey", "  "}}, "AI polishing API key cannot be empty"},
  };
  std::vector<std::pair<std::string, json>> requests;
  for (const Refused& r : refused) requests.emplace_back(r.command, r.args);
  std::vector<json> answers = call_together(requests);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(answers[i]["err"], refused[i].error) << refused[i].command << refused[i].args;
  }
  // All five refusals must leave the tested record as it was, including its test result.
  EXPECT_EQ(record("openai"), before);

  // The same values framed by spaces are no change.
  std::vector<json> unchanged = call_together({
      {"save_ai_polishing_endpoint", {{"endpoint", "  " + std::string(kEndpoint) + " "}}},
      {"save_ai_polishing_model", {{"model", " gpt-4.1-mini "}}},
      {"save_ai_polishing_api_key", {{"apiKey", " sk-stored-key "}}},
  });
  EXPECT_EQ(unchanged[0]["ok"], "AI polishing endpoint saved");
  EXPECT_EQ(unchanged[1]["ok"], "AI polishing model saved");
  EXPECT_EQ(unchanged[2]["ok"], "AI polishing API key saved");
  // Values are trimmed before they are compared with the stored ones. The answers still say saved,
  // so only the file shows that nothing was treated as a change.
  EXPECT_EQ(record("openai"), before);

  // Only the prefix is checked, so a scheme without a host is accepted and counts as a real
  // change.
  EXPECT_EQ(call("save_ai_polishing_endpoint", {{"endpoint", "http://"}})["ok"], "AI polishing endpoint saved");
  ordered_json expected = untested(tested_record());
  expected["endpoint"] = "http://";
  EXPECT_EQ(record("openai"), expected.dump(2));

  // The previous save has already dropped the test result. The tested record is written again so
  // that the model change has something to forget.
  store("openai", tested_record());
  EXPECT_EQ(call("save_ai_polishing_model", {{"model", "gpt-5"}})["ok"], "AI polishing model saved");
  expected = untested(tested_record());
  expected["model"] = "gpt-5";
  EXPECT_EQ(record("openai"), expected.dump(2));

  store("openai", tested_record());
  // The key is stored trimmed, as "sk-new", and a new key voids the test just as a new endpoint
  // does.
  EXPECT_EQ(call("save_ai_polishing_api_key", {{"apiKey", " sk-new "}})["ok"], "AI polishing API key saved");
  expected = untested(tested_record());
  expected["api_key"] = "sk-new";
  EXPECT_EQ(record("openai"), expected.dump(2));
  EXPECT_EQ(mode("ai_polishing/openai.json"), 0600U);
}

TEST_F(PolishingProviderCommands, TemperatureIsClampedAndKeepsTheTest) {
  store("openai", tested_record());
  // Each pair holds the number sent and the text expected in the file. The range is 0 to 2, so 3
  // is stored as 2.0 and -1 as 0.0, while 0.7 passes through. Each round saves over the result of
  // the one before.
  for (const auto& [given, stored] : std::vector<std::pair<double, std::string>>{
           {3, "2.0"}, {-1, "0.0"}, {0.7, "0.7"}, {2, "2.0"}}) {
    EXPECT_EQ(call("save_ai_polishing_temperature", {{"temperature", given}})["ok"],
              "AI polishing temperature saved");
    std::string expected = tested_record().dump(2);
    const std::string was = "\"temperature\": 0.5";
    // The expected text differs from the tested record in this one value, so the comparison also
    // proves that last_test and the support flags survive, which they do not after a new endpoint.
    expected.replace(expected.find(was), was.size(), "\"temperature\": " + stored);
    EXPECT_EQ(record("openai"), expected) << given;
  }
}

TEST_F(PolishingProviderCommands, ReasoningEffortOnlyForGeminiFlash) {
  // No files exist yet, so Groq is the active provider by default. The command answers "ok"
  // although it stores nothing, and a caller has to read the message to tell the two outcomes
  // apart.
  EXPECT_EQ(call("save_ai_polishing_reasoning_effort", {{"reasoningEffort", "low"}})["ok"],
            "Reasoning effort ignored for current provider/model");
  EXPECT_FALSE(std::filesystem::exists(settings("ai_polishing/groq.json")));

  ordered_json gemini = tested_record();
  gemini["provider"] = "gemini";
  gemini["display_name"] = "Gemini (Google)";
  // The mixed case is deliberate input: the model name still has to be recognised as one that
  // takes a reasoning effort.
  gemini["model"] = "Gemini-2.5-Flash-Lite";
  ordered_json without_effort = gemini;
  without_effort.erase("reasoning_effort");
  store("gemini", without_effort);
  // No effort stored and none given: "none" is stored, which is a change.
  EXPECT_EQ(call("save_ai_polishing_reasoning_effort", {{"reasoningEffort", nullptr}})["ok"],
            "AI polishing reasoning effort saved");
  EXPECT_EQ(json::parse(record("gemini"))["reasoning_effort"], "none");
  // Going from no stored effort to "none" voids the test like any other change.
  EXPECT_FALSE(json::parse(record("gemini")).contains("last_test"));

  store("gemini", gemini);
  const std::string before = record("gemini");
  EXPECT_EQ(call("save_ai_polishing_reasoning_effort", {{"reasoningEffort", " low "}})["ok"],
            "AI polishing reasoning effort saved");
  // " low " equals the stored "low" after trimming, so the record and its test result stay as they
  // were.
  EXPECT_EQ(record("gemini"), before);
  EXPECT_EQ(call("save_ai_polishing_reasoning_effort", {{"reasoningEffort", "high"}})["ok"],
            "AI polishing reasoning effort saved");
  EXPECT_EQ(json::parse(record("gemini"))["reasoning_effort"], "high");
  EXPECT_FALSE(json::parse(record("gemini")).contains("last_test"));
  // Audio support is kept while the test result is dropped, in line with untested().
  EXPECT_TRUE(json::parse(record("gemini"))["supports_audio"].get<bool>());

  // A Flash model of the 2.0 line is not enough. The effort is ignored and the record, including
  // its stored "low", stays unchanged.
  gemini["model"] = "gemini-2.0-flash";
  store("gemini", gemini);
  const std::string older_model = record("gemini");
  EXPECT_EQ(call("save_ai_polishing_reasoning_effort", {{"reasoningEffort", "high"}})["ok"],
            "Reasoning effort ignored for current provider/model");
  EXPECT_EQ(record("gemini"), older_model);
}

TEST_F(PolishingProviderCommands, ProviderSettingsAreCheckedThenWrittenTogether) {
  struct Refused {
    json args;
    std::string error;
  };
  // An empty error in the last row means that only the beginning of the message is checked, since
  // its end depends on why loading failed. In the other rows a single bad field is enough to
  // refuse the whole set.
  const std::vector<Refused> refused = {
      {{{"provider", "openai"}, {"endpoint", " "}, {"model", "m"}, {"apiKey", ""}}, "Endpoint cannot be empty"},
      {{{"provider", "openai"}, {"endpoint", "Http://x"}, {"model", "m"}, {"apiKey", ""}}, "Endpoint must start with http:// or https://"},
      {{{"provider", "openai"}, {"endpoint", "https://x"}, {"model", "m"}, {"apiKey", "  "}}, "API key cannot be empty"},
      {{{"provider", "../evil"}, {"endpoint", "https://x"}, {"model", "m"}, {"apiKey", "k"}}, ""},
  };
  std::vector<std::pair<std::string, json>> requests;
  for (const Refused& r : refused)
    requests.emplace_back("save_ai_polishing_provider_settings", r.args);
  std::vector<json> answers = call_together(requests);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const json& answer = answers[i];
    // Stops the test if there is no error, because reading the message as a string below would
    // otherwise throw.
    ASSERT_TRUE(answer.contains("err")) << refused[i].args;
    if (!refused[i].error.empty()) {
      EXPECT_EQ(answer["err"], refused[i].error);
    } else {
      EXPECT_TRUE(answer["err"].get<std::string>().starts_with("Failed to load provider config: "))
          << answer;
    }
  }
  // The other fields of each refused request must not have been saved on their own.
  EXPECT_FALSE(std::filesystem::exists(settings("ai_polishing/openai.json")));
  // From the ai_polishing folder, "../evil" would lead to this path one level up, so the check
  // covers the place where such a write would land.
  EXPECT_FALSE(std::filesystem::exists(home_.data_dir() / "evil.json"));

  // An empty model keeps the stored one; a missing effort removes the stored one (a change).
  store("groq", tested_record());
  EXPECT_EQ(call("save_ai_polishing_provider_settings",
                 {{"provider", " OpenAI "}, {"endpoint", std::string(kEndpoint)}, {"model", " "},
                  {"apiKey", "sk-stored-key"}})["ok"],
            "AI polishing provider settings saved");
  // The endpoint and key equal the stored ones and the blank model keeps its value, so the removed
  // effort is the only difference. That alone is enough to drop the test result.
  ordered_json expected = untested(tested_record());
  expected.erase("reasoning_effort");
  EXPECT_EQ(record("openai"), expected.dump(2));

  // The same four values again change nothing, so a test made since stays.
  ordered_json retested = tested_record();
  // The effort is taken out beforehand so that the null sent below matches the stored state.
  // Otherwise the save would count as a change, as in the step before.
  retested.erase("reasoning_effort");
  store("groq", retested);
  EXPECT_EQ(call("save_ai_polishing_provider_settings",
                 {{"provider", "openai"}, {"endpoint", std::string(kEndpoint)},
                  {"model", "gpt-4.1-mini"}, {"apiKey", " sk-stored-key "}, {"reasoningEffort", nullptr}})["ok"],
            "AI polishing provider settings saved");
  EXPECT_EQ(record("openai"), retested.dump(2));
  // The command does not make the provider active.
  EXPECT_EQ(json::parse(file("ai_polishing/settings.json"))["active_provider"], "groq");
}

// The key sync offers a saved key to the Groq transcription provider when the active polishing
// endpoint is on Groq's host; a keyless save offers nothing.
TEST_F(PolishingProviderCommands, SavedKeysAreOfferedToTranscriptionKeylessOnesAreNot) {
  HttpStandIn groq;
  // The back end takes Groq's address from this variable, so the custom endpoint stored below
  // counts as being on Groq's host. It has to be set before the first command starts a back end.
  ScopedEnv groq_url("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  groq.on("GET", "/openai/v1/models", StandInReply::json(R"({"data":[]})"));
  store("custom", ordered_json{{"provider", "custom"},
                               {"endpoint", groq.base_url() + "/openai/v1/chat/completions"},
                               {"model", "m"}});
  write_file(settings("ai_polishing/ollama.json"),
             R"({"provider":"ollama","endpoint":"http://localhost:11434/v1/chat/completions",)"
             R"("api_key":"old","model":"llama3"})");
  EXPECT_EQ(call("save_ai_polishing_provider_settings",
                 {{"provider", "ollama"}, {"endpoint", "http://localhost:11434/v1/chat/completions"},
                  {"model", ""}, {"apiKey", ""}})["ok"],
            "AI polishing provider settings saved");
  // For Ollama an empty key is valid and removes the stored "old", whereas the same command
  // refused a blank key for OpenAI. The empty model keeps "llama3".
  EXPECT_FALSE(json::parse(record("ollama")).contains("api_key"));
  EXPECT_EQ(json::parse(record("ollama"))["model"], "llama3");
  // The active endpoint is on Groq's host here, so the missing request is due to the empty key and
  // not to the address.
  EXPECT_TRUE(groq.requests().empty());

  // The session is kept because the last check needs its error output as well as the answer.
  const HeadlessSession saved =
      run({headless_request(1, "save_ai_polishing_api_key", {{"apiKey", " gsk_polishing_01 "}})});
  EXPECT_EQ(answer(saved, 1)["ok"], "AI polishing API key saved");
  // Exactly one request is expected, and the test must stop otherwise, since the next line reads
  // the first entry.
  ASSERT_EQ(groq.requests().size(), 1U);
  EXPECT_EQ(groq.requests()[0].header("Authorization"), "Bearer gsk_polishing_01");
  // The same trimmed key ends up in two places: the transcription key file and the record of the
  // active polishing provider.
  EXPECT_EQ(read_file(home_.data_dir() / "groq_api_key.txt"), "gsk_polishing_01");
  EXPECT_EQ(json::parse(record("custom"))["api_key"], "gsk_polishing_01");
  // The key must not show up in the error output, where log text could carry it.
  EXPECT_EQ(saved.stderr_text.find("gsk_polishing_01"), std::string::npos);
}

}  // namespace
}  // namespace murmurpad::testing

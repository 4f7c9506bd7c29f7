// The global AI polishing settings and the provider snapshots as the polishing page saves and
// reads them, through the headless back end on real settings files.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "config_headless.hpp"
#include "polish/default_prompts.hpp"
#include "support/build_paths.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

using PolishingCommands = ConfigHeadless;

// The tests change settings by command and then read ai_polishing/settings.json, which holds the
// global values, or ai_polishing/<provider>.json, which holds what belongs to one provider.
// Batches of independent requests go through call_together and are checked by index, while the
// concurrency tests start a separate back end per thread and read the file after all have ended.
// The constant below is the tail of the refusal message, and its ids must stay in the order the
// back end prints them.
constexpr std::string_view kAllowed =
    " (allowed: groq, openrouter, openai, volcengine, deepseek, kimi, qwen, cerebras, gemini, "
    "fireworks, together, siliconflow, ollama, nvidia, custom)";

// Parsing throws on text that is not JSON. A file that was never written therefore ends the test
// here instead of comparing as an empty record.
ordered_json parsed(const std::string& text) { return ordered_json::parse(text); }

// One start of the back end for a thread of its own (the fixture's run keeps the last session,
// which threads must not share).
void start_alone(std::string name, json args) {
  (void)run_headless(kHeadlessProgram, {headless_request(1, std::move(name), std::move(args))});
}

TEST_F(PolishingCommands, ProviderIsNormalisedOrRefusedWithTheAllowedIds) {
  EXPECT_EQ(call("save_ai_polishing_provider", {{"provider", " OpenAI "}})["ok"],
            "AI polishing provider saved");
  EXPECT_EQ(parsed(file("ai_polishing/settings.json"))["active_provider"], "openai");
  // The whole text is kept, so the later comparison also catches a refused command that rewrites
  // the file with equal values in another form.
  const std::string before = file("ai_polishing/settings.json");
  std::vector<json> refused =
      call_together({{"save_ai_polishing_provider", {{"provider", "Mistral"}}},
                     {"save_ai_polishing_provider", {{"provider", ""}}}});
  // The refused id is quoted as it was given, with its capital, although accepted ids are stored
  // in lower case.
  EXPECT_EQ(refused[0]["err"],
            "Unsupported AI polishing provider: Mistral" + std::string(kAllowed));
  // With an empty id the message has two spaces in a row, one ending the prefix and one beginning
  // the list of allowed ids.
  EXPECT_EQ(refused[1]["err"], "Unsupported AI polishing provider: " + std::string(kAllowed));
  EXPECT_EQ(file("ai_polishing/settings.json"), before);
  // Choosing a provider writes no configuration of it.
  EXPECT_FALSE(std::filesystem::exists(settings("ai_polishing/openai.json")));
}

// The command names one field, yet the file must receive all six. The value 120 is above the limit
// and is stored as 50, so this test also covers the upper bound of min_words.
TEST_F(PolishingCommands, FirstSaveWritesTheWholeDefaultRecord) {
  EXPECT_EQ(call("save_ai_polishing_min_words", {{"minWords", 120}})["ok"],
            "AI polishing min words saved");
  // The text is compared byte for byte, which fixes the key order, the indent of two spaces and
  // the missing newline at the end. The prompt goes through dump() so that its quotes and line
  // breaks are escaped as in a JSON file.
  const std::string expected = "{\n  \"active_provider\": \"groq\",\n  \"prompt\": " +
                               json(std::string(polish::english_polishing_prompt())).dump() +
                               ",\n  \"context_rounds\": 0,\n  \"min_words\": 50,\n"
                               "  \"similarity_threshold\": 0.25,\n  \"check_similarity\": false\n}";
  EXPECT_EQ(file("ai_polishing/settings.json"), expected);
  // Only the owner may read or write the file.
  EXPECT_EQ(mode("ai_polishing/settings.json"), 0600U);
}

TEST_F(PolishingCommands, ValuesAreClampedToTheirLimits) {
  struct Case {
    std::string command;
    json args;
    std::string key;
    // Kept as text because a parsed comparison would treat 1 and 1.0 as equal, and the file must
    // keep the decimal form.
    std::string stored;  // as written in the file
    std::string answer;
  };
  // Values beyond a limit are moved to it and still answered as saved: 9 rounds become 5, a
  // threshold of 1.7 becomes 1.0 and -0.3 becomes 0.0. Values on or within the limits, such as 5
  // and 0.85, are kept.
  const std::vector<Case> cases = {
      {"save_ai_polishing_min_words", {{"minWords", 0}}, "min_words", "0", "AI polishing min words saved"},
      {"save_ai_polishing_context_rounds", {{"rounds", 9}}, "context_rounds", "5", "AI polishing context rounds saved"},
      {"save_ai_polishing_context_rounds", {{"rounds", 5}}, "context_rounds", "5", "AI polishing context rounds saved"},
      {"save_ai_polishing_similarity_threshold", {{"threshold", 1.7}}, "similarity_threshold", "1.0", "AI polishing similarity threshold updated"},
      {"save_ai_polishing_similarity_threshold", {{"threshold", -0.3}}, "similarity_threshold", "0.0", "AI polishing similarity threshold updated"},
      {"save_ai_polishing_similarity_threshold", {{"threshold", 0.85}}, "similarity_threshold", "0.85", "AI polishing similarity threshold updated"},
      {"save_ai_polishing_check_similarity", {{"check", true}}, "check_similarity", "true", "AI polishing similarity check updated"},
  };
  // The rows run in turn against the same settings file, so each save also works on a record that
  // earlier rows have changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args)["ok"], c.answer);
    EXPECT_NE(file("ai_polishing/settings.json").find("\"" + c.key + "\": " + c.stored + ""),
              std::string::npos)
        << file("ai_polishing/settings.json");
  }
  // A negative word count is not clamped to 0 like a negative threshold. The command gives no "ok"
  // at all, and the wording of its error is left open here.
  EXPECT_EQ(call("save_ai_polishing_min_words", {{"minWords", -1}}).count("ok"), 0U);
}

TEST_F(PolishingCommands, BlankPromptIsStoredAsIsAndReadsAsTheDefault) {
  EXPECT_EQ(call("save_ai_polishing_prompt", {{"prompt", "  "}})["ok"], "AI polishing prompt saved");
  // The blank prompt stays blank in the file. The default is put in its place on reading, so the
  // file does not pin the default text.
  EXPECT_EQ(parsed(file("ai_polishing/settings.json"))["prompt"], "  ");
  EXPECT_EQ(call("get_ai_polishing_settings")["ok"]["prompt"], polish::english_polishing_prompt());
  EXPECT_EQ(call("save_ai_polishing_prompt", {{"prompt", " mine "}})["ok"], "AI polishing prompt saved");
  // A prompt with content comes back with its outer spaces, unlike provider ids and model names,
  // which are trimmed.
  EXPECT_EQ(call("get_ai_polishing_settings")["ok"]["prompt"], " mine ");
  EXPECT_EQ(call("get_ai_polishing_default_prompt")["ok"], polish::english_polishing_prompt());
}

TEST_F(PolishingCommands, UnreadableSettingsEndEveryCommandAndStayUntouched) {
  // A directory in place of the file makes reading fail, which is a different case from a missing
  // file, where the defaults would apply.
  std::filesystem::create_directories(settings("ai_polishing/settings.json"));
  const std::vector<std::pair<std::string, json>> requests = {
      {"save_ai_polishing_check_similarity", {{"check", true}}},
      {"get_ai_polishing_settings", json::object()},
      {"get_ai_polishing_api_key", json::object()}};
  std::vector<json> answers = call_together(requests);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const json& answer = answers[i];
    ASSERT_TRUE(answer.contains("err")) << requests[i].first << answer;
    // Only the beginning is compared, because the rest of the message describes the underlying
    // failure.
    EXPECT_TRUE(answer["err"].get<std::string>().starts_with("Failed to read AI polishing settings: "))
        << answer;
  }
  // A save that fell back to the defaults after the failed read would have tried to replace this
  // path.
  EXPECT_TRUE(std::filesystem::is_directory(settings("ai_polishing/settings.json")));
}

TEST_F(PolishingCommands, ConcurrentProcessesKeepEachOthersChanges) {
  // Each start of the back end is its own process; every one changes a different field.
  std::vector<std::thread> starts;
  // Each save rewrites the whole record, so two processes that read the same old state would undo
  // each other's field. The test passes only if reading, changing and writing happen as one step
  // across processes.
  starts.emplace_back([&] { start_alone("save_ai_polishing_min_words", {{"minWords", 7}}); });
  starts.emplace_back([&] { start_alone("save_ai_polishing_context_rounds", {{"rounds", 3}}); });
  starts.emplace_back([&] { start_alone("save_ai_polishing_check_similarity", {{"check", true}}); });
  starts.emplace_back([&] { start_alone("save_ai_polishing_prompt", {{"prompt", "p"}}); });
  // All threads must be joined before the file is read, and also before the vector goes away,
  // since destroying a joinable std::thread ends the program.
  for (std::thread& start : starts) start.join();
  const ordered_json stored = parsed(file("ai_polishing/settings.json"));
  EXPECT_EQ(stored["min_words"], 7);
  EXPECT_EQ(stored["context_rounds"], 3);
  EXPECT_EQ(stored["check_similarity"], true);
  EXPECT_EQ(stored["prompt"], "p");
}

TEST_F(PolishingCommands, SnapshotWithoutFilesShowsTheGroqPreset) {
  const json snapshot = call("get_ai_polishing_settings")["ok"];
  EXPECT_EQ(snapshot["provider"], "groq");
  EXPECT_EQ(snapshot["temperature"], 1.0);
  EXPECT_EQ(snapshot["tested_ok"], false);
  EXPECT_EQ(snapshot["model_tps"], json::object());
  EXPECT_EQ(snapshot["custom_models"], json::array());
  // Without a test the key is left out of the snapshot altogether; it is not sent as null.
  EXPECT_FALSE(snapshot.contains("last_test"));
  EXPECT_EQ(snapshot["prompt"], polish::english_polishing_prompt());
}

TEST_F(PolishingCommands, ProviderSnapshotKeyRules) {
  std::filesystem::create_directories(settings("ai_polishing"));
  // This file combines the odd cases: a key made only of spaces, a failed test and a measured
  // speed.
  write_file(settings("ai_polishing/openai.json"),
             R"({"provider":"openai","endpoint":"https://e/v1/chat/completions","model":"m",)"
             R"("api_key":"  ","last_test":{"success":false,"supports_json_schema":false,"message":"x","tested_at":1},)"
             R"("model_tps":{"m":12.5}})");
  std::vector<json> snapshots = call_together({
      {"get_ai_polishing_provider_snapshot", {{"provider", " OPENAI "}}},
      {"get_ai_polishing_provider_snapshot", {{"provider", "ollama"}}},
      {"get_ai_polishing_provider_snapshot", {{"provider", "  "}}},
      {"get_ai_polishing_provider_snapshot", {{"provider", "acme"}}},
      {"get_ai_polishing_provider_snapshot", {{"provider", "groq"}}},
      {"get_ai_polishing_provider_snapshot", {{"provider", "../x"}}},
  });
  const json openai = snapshots[0]["ok"];
  EXPECT_EQ(openai["provider"], "openai");
  // The snapshot counts a key of two spaces as present and returns it unchanged. The separate key
  // command further down judges the same stored key as not set.
  EXPECT_EQ(openai["has_api_key"], true);
  EXPECT_EQ(openai["api_key"], "  ");
  // A recorded test is not enough; its success was false, so the provider does not count as
  // tested.
  EXPECT_EQ(openai["tested_ok"], false);
  EXPECT_EQ(openai["last_test"]["message"], "x");
  EXPECT_EQ(openai["model_tps"], json({{"m", 12.5}}));

  const json ollama = snapshots[1]["ok"];
  // Ollama works without a key, so it reports one as available although none is stored, and the
  // api_key entry stays absent.
  EXPECT_EQ(ollama["has_api_key"], true);
  EXPECT_FALSE(ollama.contains("api_key"));

  // The id "  " is trimmed to an empty one and still gets a snapshot, with the Groq endpoint.
  const json empty = snapshots[2]["ok"];
  EXPECT_EQ(empty["provider"], "");
  EXPECT_EQ(empty["display_name"], "");

  // An unknown id is shown under its own name and borrows endpoint and model from the Groq preset,
  // but it does not count as having a key.
  const json unknown = snapshots[3]["ok"];
  EXPECT_EQ(unknown["display_name"], "acme");
  const json groq = snapshots[4]["ok"];
  EXPECT_EQ(unknown["endpoint"], groq["endpoint"]);
  EXPECT_EQ(unknown["model"], groq["model"]);
  EXPECT_EQ(empty["endpoint"], groq["endpoint"]);
  EXPECT_EQ(unknown["has_api_key"], false);

  // An id that would lead out of the settings folder gets an error, not the fallback for unknown
  // names.
  EXPECT_TRUE(snapshots[5].contains("err"));

  // The key command takes no provider and answers for the active one, so the provider has to be
  // switched before each query.
  EXPECT_EQ(call("save_ai_polishing_provider", {{"provider", "openai"}})["ok"],
            "AI polishing provider saved");
  EXPECT_EQ(call("get_ai_polishing_api_key")["err"], "AI polishing API key not set");
  EXPECT_EQ(call("save_ai_polishing_provider", {{"provider", "ollama"}})["ok"],
            "AI polishing provider saved");
  EXPECT_EQ(call("get_ai_polishing_api_key")["ok"], "");
}

}  // namespace
}  // namespace murmurpad::testing

namespace murmurpad::testing {
namespace {

using PolishingListCommands = ConfigHeadless;

TEST_F(PolishingListCommands, ListsKeepOneOfEachAndDeletingATimedModelDropsItsSpeed) {
  // The six requests share one session because later ones build on earlier ones. " m1 " for
  // "OpenAI" and "m1" for "openai" are the same entry after trimming and lower-casing, so the
  // second add leaves a list of one.
  const HeadlessSession session = run({
      headless_request(1, "add_ai_polishing_custom_model", {{"provider", "OpenAI"}, {"model", " m1 "}}),
      headless_request(2, "add_ai_polishing_custom_model", {{"provider", "openai"}, {"model", "m1"}}),
      headless_request(3, "save_ai_polishing_test_tps", {{"provider", "openai"}, {"model", "m1"}, {"avgTps", 42.5}}),
      headless_request(4, "add_ai_polishing_custom_endpoint", {{"provider", "openai"}, {"endpoint", "ftp://x"}}),
      headless_request(5, "add_ai_polishing_custom_endpoint", {{"provider", "openai"}, {"endpoint", " https://x/v1 "}}),
      headless_request(6, "add_ai_polishing_custom_model", {{"provider", "openai"}, {"model", "  "}}),
  });
  EXPECT_EQ(answer(session, 1)["ok"], nlohmann::json({"m1"}));
  EXPECT_EQ(answer(session, 2)["ok"], nlohmann::json({"m1"}));
  EXPECT_EQ(answer(session, 3)["ok"], "AI polishing test TPS saved");
  EXPECT_EQ(answer(session, 4)["err"], "Endpoint must start with http:// or https://");
  EXPECT_EQ(answer(session, 5)["ok"], nlohmann::json({"https://x/v1"}));
  EXPECT_EQ(answer(session, 6)["err"], "Model cannot be empty");
  const nlohmann::json stored = nlohmann::json::parse(file("ai_polishing/openai.json"));
  EXPECT_EQ(stored["model_tps"]["m1"], 42.5);
  // Saving a speed also records a successful test, although no test was run in this session.
  EXPECT_EQ(stored["last_test"]["success"], true);
  EXPECT_EQ(stored["last_test"]["message"], "Test completed");
  EXPECT_EQ(stored["last_test"]["provider"], "openai");

  EXPECT_EQ(call("delete_ai_polishing_custom_model", {{"provider", "openai"}, {"model", "m1"}})["ok"],
            nlohmann::json::array());
  // m1 had the only measured speed. Once it is deleted, the empty map is removed from the file as
  // well.
  EXPECT_FALSE(nlohmann::json::parse(file("ai_polishing/openai.json")).contains("model_tps"));
}

TEST_F(PolishingListCommands, ConcurrentAddsOfDistinctModelsKeepThemAll) {
  std::vector<std::thread> starts;
  for (int i = 0; i < 20; ++i) {
    // The counter is captured by value, since the loop goes on changing it while the threads run.
    starts.emplace_back([i] {
      start_alone("add_ai_polishing_custom_model",
                  {{"provider", "custom"}, {"model", "m" + std::to_string(i)}});
    });
  }
  for (std::thread& start : starts) start.join();
  const nlohmann::json stored = nlohmann::json::parse(file("ai_polishing/custom.json"));
  // The names m0 to m19 are all different, so any count below 20 means that one process overwrote
  // another's addition.
  EXPECT_EQ(stored["custom_models"].size(), 20U);
}

}  // namespace
}  // namespace murmurpad::testing

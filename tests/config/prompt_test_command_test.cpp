// The prompt editor's trial run through the headless back end, with a loopback chat service that
// returns the polished text.
#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "support/http_stand_in.hpp"
#include "text/text_similarity.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

StandInReply polished(const std::string& text) {
  return StandInReply::json(json{{"choices", {{{"message", {{"content", text}}}}}}}.dump());
}

// What the command's similarity_result must hold for these texts and threshold.
json expected_similarity(const std::string& sample, const std::string& polished_text, float threshold) {
  text::SimilarityConfig config;
  config.threshold = threshold;
  config.max_length_ratio = 2.0F;
  config.change_rate_threshold = 0.5F;
  config.edit_distance_weight = 0.4F;
  config.token_overlap_weight = 0.3F;
  config.length_ratio_weight = 0.2F;
  config.question_pattern_weight = 0.1F;
  const text::SimilarityResult r = text::compute_text_similarity(config, sample, polished_text);
  const auto as_json = [](float value) { return static_cast<double>(value); };
  return json{{"score", as_json(r.score)},
              {"is_valid", r.is_valid},
              {"metrics",
               {{"edit_distance", as_json(r.metrics.edit_distance)},
                {"token_overlap", as_json(r.metrics.token_overlap)},
                {"length_ratio", as_json(r.metrics.length_ratio)},
                {"question_pattern", as_json(r.metrics.question_pattern)},
                {"change_rate", as_json(r.metrics.change_rate)}}},
              {"language", std::string(text::similarity_language_name(r.language))},
              {"needs_llm_validation", r.needs_llm_validation},
              {"rejection_reason", r.rejection_reason ? json(std::string(text::rejection_reason_name(
                                                            *r.rejection_reason)))
                                                      : json(nullptr)}};
}

// Compares the floats as the single-precision values they are.
void expect_same_similarity(const json& actual, const json& expected) {
  for (const char* key : {"is_valid", "language", "needs_llm_validation", "rejection_reason"}) {
    EXPECT_EQ(actual[key], expected[key]) << key;
  }
  EXPECT_FLOAT_EQ(actual["score"].get<float>(), expected["score"].get<float>());
  for (const auto& [metric, value] : expected["metrics"].items()) {
    EXPECT_FLOAT_EQ(actual["metrics"][metric].get<float>(), value.get<float>()) << metric;
  }
}

class PromptTestCommand : public ConfigHeadless {
 protected:
  void store_custom() {
    write_file(settings("ai_polishing/settings.json"),
               json{{"active_provider", "custom"},
                    {"prompt", "Stored prompt."},
                    {"context_rounds", 0},
                    {"similarity_threshold", 0.6}}
                   .dump());
    write_file(settings("ai_polishing/custom.json"),
               json{{"provider", "custom"},
                    {"endpoint", server_.base_url() + "/v1/chat/completions"},
                    {"model", "stored-model"},
                    {"api_key", "sk-custom"},
                    {"temperature", 0.4}}
                   .dump());
  }
  HttpStandIn server_;
};

TEST_F(PromptTestCommand, ScoresThePolishWithTheSimilarityCheck) {
  store_custom();
  struct Case {
    std::string sample;
    std::string polish;
    std::optional<double> threshold;
    float used_threshold;
  };
  const std::vector<Case> cases = {
      {"so um I think we should ship it friday", "I think we should ship it Friday.", std::nullopt, 0.6F},
      {"send the report to anna", "Did you send the report to Anna?", 0.25, 0.25F},
      {"send the report to anna", "Send the report to Anna.", 1.5, 1.5F},  // used unclamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polish);
    server_.on("POST", "/v1/chat/completions", polished(c.polish));
    json args = {{"text", c.sample}};
    if (c.threshold) args["similarityThreshold"] = *c.threshold;
    const json reply = call("test_ai_polishing_prompt", args);
    ASSERT_TRUE(reply.contains("ok")) << reply;
    EXPECT_EQ(reply["ok"]["polished_text"], c.polish);
    expect_same_similarity(reply["ok"]["similarity_result"],
                           expected_similarity(c.sample, c.polish, c.used_threshold));
  }
  EXPECT_FALSE(call("test_ai_polishing_prompt", {{"text", "send the report to anna"},
                                                 {"similarityThreshold", 1.5}})["ok"]["similarity_result"]["is_valid"]
                   .get<bool>());
  const json body = json::parse(server_.requests().front().body);
  EXPECT_EQ(body["model"], "stored-model");
  EXPECT_FLOAT_EQ(body["temperature"].get<float>(), 0.4F);
  EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", "Stored prompt."}}));
  EXPECT_EQ(server_.requests().front().header("Authorization"), "Bearer sk-custom");
}

TEST_F(PromptTestCommand, AnEmptyPromptIsSentAsIs) {
  store_custom();
  server_.on("POST", "/v1/chat/completions", polished("Hello there."));
  const json reply = call("test_ai_polishing_prompt", {{"text", "hello there"},
                                                       {"prompt", ""},
                                                       {"model", " other-model "},
                                                       {"temperature", 1.25}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  const json body = json::parse(server_.requests().at(0).body);
  EXPECT_EQ(body["messages"][0], json({{"role", "system"}, {"content", ""}}));
  EXPECT_EQ(body["model"], "other-model");
  EXPECT_EQ(body["temperature"], 1.25);
  EXPECT_NE(body["messages"].back()["content"].get<std::string>().find("hello there"),
            std::string::npos);
}

TEST_F(PromptTestCommand, GroqAlwaysUsesItsOwnEndpoint) {
  ScopedEnv groq_url("MURMURPAD_GROQ_BASE_URL", server_.base_url());
  write_file(settings("groq_api_key.txt"), "gsk_prompt_key_0123456789");
  write_file(settings("ai_polishing/groq.json"),
             R"({"provider":"groq","endpoint":"https://proxy.example.test/v1/chat/completions","model":"g"})");
  server_.on("POST", "/openai/v1/chat/completions", polished("Fine."));
  const json reply = call("test_ai_polishing_prompt", {{"text", "fine"}, {"provider", "groq"}});
  ASSERT_TRUE(reply.contains("ok")) << reply;
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer gsk_prompt_key_0123456789");
  EXPECT_EQ(json::parse(server_.requests()[0].body)["model"], "g");
}

TEST_F(PromptTestCommand, FailuresNameTheirStep) {
  store_custom();
  server_.on("POST", "/v1/chat/completions", StandInReply::json(R"({"error":"down"})", 500));
  const json failed = call("test_ai_polishing_prompt", {{"text", "x"}});
  ASSERT_TRUE(failed.contains("err")) << failed;
  EXPECT_TRUE(failed["err"].get<std::string>().starts_with("AI processing failed: ")) << failed;

  EXPECT_EQ(call("test_ai_polishing_prompt", {{"text", "x"}, {"provider", "deepseek"}})["err"],
            "API key error: AI polishing API key not set");
  const json groq = call("test_ai_polishing_prompt", {{"text", "x"}, {"provider", "groq"}});
  ASSERT_TRUE(groq.contains("err")) << groq;
  EXPECT_TRUE(groq["err"].get<std::string>().starts_with("Groq API key error: ")) << groq;
  EXPECT_TRUE(call("test_ai_polishing_prompt", json::object())["err"].get<std::string>().find("text") !=
              std::string::npos);
}

}  // namespace
}  // namespace murmurpad::testing

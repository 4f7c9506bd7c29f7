// Sharing a key between a transcription provider and the active AI polishing provider when both
// are on one host: the Groq service and its chat endpoint are one loopback stand-in.
#include "config/key_sync.hpp"

#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "polishing_files.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kSyncPong =
    R"({"choices":[{"message":{"content":"{\"pong\":true}"}}],"usage":{"completion_tokens":4}})";

json read_json(const std::filesystem::path& path) {
  return json::parse(read_file(path).value_or("null"), nullptr, false);
}

class KeySync : public ConfigHeadless {
 protected:
  KeySync() : groq_url_("MURMURPAD_GROQ_BASE_URL", groq_.base_url()) {
    groq_.on("POST", "/openai/v1/chat/completions", StandInReply::json(std::string(kSyncPong)));
    groq_.on("GET", "/openai/v1/models", StandInReply::json(R"({"data":[]})"));
  }
  HttpStandIn groq_;
  ScopedEnv groq_url_;
};

TEST_F(KeySync, GroqKeyReachesACustomEndpointOnTheSameHost) {
  write_polishing(home_, "custom",
                  {{"provider", "custom"},
                   {"endpoint", groq_.base_url() + "/openai/v1/chat/completions"},
                   {"model", "llama-3.3-70b"},
                   {"supports_json_schema", true},
                   {"last_test",
                    {{"success", true},
                     {"supports_json_schema", true},
                     {"supports_streaming", false},
                     {"supports_audio", false},
                     {"message", "ok"},
                     {"tested_at", 1}}}});
  const HeadlessSession saved = run({headless_request(1, "save_api_key", {{"apiKey", " gsk_shared_key_01 "}})});
  EXPECT_EQ(answer(saved, 1)["ok"], "API key saved successfully");
  ASSERT_EQ(groq_.requests().size(), 1U);
  const RecordedRequest probe = groq_.requests()[0];
  EXPECT_EQ(probe.path, "/openai/v1/chat/completions");
  EXPECT_EQ(probe.header("Authorization"), "Bearer gsk_shared_key_01");
  const json body = json::parse(probe.body);
  EXPECT_EQ(body["model"], "llama-3.3-70b");
  EXPECT_EQ(body["max_completion_tokens"], 512);
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "ping_response");

  const json stored = read_json(home_.data_dir() / "ai_polishing" / "custom.json");
  EXPECT_EQ(stored["api_key"], "gsk_shared_key_01");
  EXPECT_FALSE(stored.contains("last_test"));
  EXPECT_EQ(stored["supports_json_schema"], false);
  EXPECT_NE(saved.stderr_text.find("🔗 Synced groq API key to AI polishing provider (domain: 127.0.0.1)"),
            std::string::npos);
  EXPECT_EQ(saved.stderr_text.find("gsk_shared_key_01"), std::string::npos);
}

TEST_F(KeySync, NothingCrossesWhenThePolishingSideHasAKeyOrAnotherHost) {
  write_polishing(home_, "groq", {{"provider", "groq"},
                                  {"endpoint", groq_.base_url() + "/openai/v1/chat/completions"},
                                  {"model", "m"}});
  ASSERT_EQ(call("save_api_key", {{"apiKey", "gsk_shared_key_01"}})["ok"], "API key saved successfully");
  EXPECT_TRUE(groq_.requests().empty());

  write_polishing(home_, "custom", {{"provider", "custom"},
                                    {"endpoint", "http://localhost:9/v1/chat/completions"},
                                    {"model", "m"}});
  ASSERT_EQ(call("save_api_key", {{"apiKey", "gsk_shared_key_02"}})["ok"], "API key saved successfully");
  EXPECT_TRUE(groq_.requests().empty());
  EXPECT_FALSE(read_json(home_.data_dir() / "ai_polishing" / "custom.json").contains("api_key"));
}

TEST_F(KeySync, FailedProbeKeepsThePolishingConfigurationAsItWas) {
  groq_.on("POST", "/openai/v1/chat/completions", StandInReply::json(R"({"error":"no"})", 401));
  write_polishing(home_, "custom", {{"provider", "custom"},
                                    {"endpoint", groq_.base_url() + "/openai/v1/chat/completions"},
                                    {"model", "m"}});
  const HeadlessSession saved = run({headless_request(1, "save_api_key", {{"apiKey", "gsk_shared_key_03"}})});
  EXPECT_EQ(answer(saved, 1)["ok"], "API key saved successfully");
  EXPECT_EQ(groq_.requests().size(), 2U);  // both protocol variants
  EXPECT_NE(saved.stderr_text.find("Skipping AI polishing sync: test request for domain 127.0.0.1 "
                                   "failed: HTTP 401 Unauthorized: "),
            std::string::npos);
  EXPECT_FALSE(read_json(home_.data_dir() / "ai_polishing" / "custom.json").contains("api_key"));
}

}  // namespace
}  // namespace murmurpad::testing

// Every client that reads a reply's body, against a stand-in whose reply promises a body and
// closes early: a success names its body as unreadable the way its service's texts do, and an
// error status is named by its status. A process of its own: the Volcano Engine host check
// remembers what it resolved.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "polish/translation_engines.hpp"
#include "providers/assemblyai_client.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/key_check.hpp"
#include "providers/qwen_asr_client.hpp"
#include "providers/volcano_client.hpp"
#include "service_fixture.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

constexpr const char* kQwenGeneration = "/api/v1/services/aigc/multimodal-generation/generation";
constexpr const char* kVolcanoSubmit = "/api/v3/auc/bigmodel/submit";

class BrokenBody : public testing::TlsServiceTest {
 protected:
  BrokenBody()
      : assemblyai_("MURMURPAD_ASSEMBLYAI_BASE_URL", server->base_url()),
        volcano_("MURMURPAD_VOLCANOENGINE_BASE_URL", server->base_url()),
        web_("MURMURPAD_GOOGLE_TRANSLATE_BASE_URL", server->base_url()),
        local_("MURMURPAD_LOCAL_TRANSLATION_BASE_URL", server->base_url()),
        // The regions the key search goes on to after the preferred one: the same stand-in, so
        // never tried twice.
        mainland_("MURMURPAD_QWEN_MAINLAND_BASE_URL", server->base_url()),
        international_("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", server->base_url()) {}

  ScopedEnv assemblyai_;
  ScopedEnv volcano_;
  ScopedEnv web_;
  ScopedEnv local_;
  ScopedEnv mainland_;
  ScopedEnv international_;
};

// One client: the step whose reply breaks off, what the steps before it answer, and the call.
struct Client {
  std::string method;
  std::string path;
  std::vector<std::tuple<std::string, std::string, StandInReply>> before;
  std::function<Result<std::string>()> call;
};

struct Row {
  std::string client;
  int status;
  // What the client answers, mostly a failure text: exact, or its beginning when it goes on with
  // the HTTP client's own error text.
  std::string text;
  bool prefix;
};

TEST_F(BrokenBody, EveryClientNamesABodyThatBrokeOffAsItsServiceDoes) {
  const std::vector<std::tuple<std::string, std::string, StandInReply>> assemblyai_steps = {
      {"POST", "/v2/upload", StandInReply::json(R"({"upload_url":"https://cdn.example/u"})")},
      {"POST", "/v2/transcript", StandInReply::json(R"({"id":"job-1","status":"queued"})")},
  };
  const std::map<std::string, Client> clients = {
      {"assemblyai poll",
       {"GET", "/v2/transcript/job-1", assemblyai_steps,
        [&] {
          return run_with_waits(
              assemblyai_upload_and_poll(audio_path, "aai-key-0123456789", "best", clock), {3s});
        }}},
      {"qwen",
       {"POST",
        kQwenGeneration,
        {},
        [&] {
          return run(request_qwen_asr_transcription(server->base_url(), "sk-qwen-0123456789",
                                                    "qwen3-asr-flash", "oss://k", "auto", ""));
        }}},
      {"volcano",
       {"POST",
        kVolcanoSubmit,
        {},
        [&] {
          return run(volcano_transcribe_with_retry(
              VolcanoTranscribeInput(audio_path, {"4021", "volc-token-0123456789"}, "volc-model",
                                     "zh", "", true),
              clock));
        }}},
      {"google free",
       {"GET",
        "/translate_a/single",
        {},
        [&] {
          const auto service = polish::make_google_free_service([] { return false; });
          return run(
              service->translate(polish::TranslationCredentials("free"), "t", std::nullopt, "en"));
        }}},
      {"ollama fanyi",
       {"POST",
        "/translate",
        {},
        [&] {
          const auto service = polish::make_ollama_fanyi_service();
          return run(service->translate(polish::TranslationCredentials("local"), "t", std::nullopt,
                                        "Chinese"));
        }}},
      {"qwen key validation",
       {"GET",
        "/api/v1/uploads",
        {},
        [&]() -> Result<std::string> {
          const auto found = run(validate_qwen_api_key("sk-qwen-0123456789", server->base_url()));
          if (!found) return fail(found.error());
          return "accepted by " + found->base_url;
        }}},
      {"key test",
       {"GET",
        "/v1/models",
        {},
        [&]() -> Result<std::string> {
          const Result<int> status =
              run(bearer_key_status(server->base_url() + "/v1/models", "gsk-key-0123456789"));
          if (!status) return fail(status.error());
          return "status " + std::to_string(*status);
        }}},
  };
  const std::string transfer = "transfer failed (";
  const std::vector<Row> rows = {
      {"assemblyai poll", 200, "Failed to parse poll response: " + transfer, true},
      {"assemblyai poll", 500, "AssemblyAI poll failed: Unknown poll error", false},
      {"qwen", 200, "Failed to read Qwen response: " + transfer, true},
      {"qwen", 500, "Failed to read Qwen response: " + transfer, true},
      {"volcano", 200, "Failed to read response: " + transfer, true},
      {"volcano", 500, "Failed to read response: " + transfer, true},
      {"google free", 200, "Failed to get Google Free Translate response text: " + transfer, true},
      {"google free", 500, "Google Free Translate API error: 500 Internal Server Error", false},
      {"ollama fanyi", 200, "Failed to parse OllamaFanyi response: " + transfer, true},
      {"ollama fanyi", 500, "OllamaFanyi API error: 500 Internal Server Error", false},
      // A key test and the region search read the status alone.
      {"qwen key validation", 200, "accepted by " + server->base_url(), false},
      {"key test", 200, "status 200", false},
      {"key test", 401, "status 401", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.client, row.status));
    const Client& client = clients.at(row.client);
    for (const auto& [method, path, reply] : client.before) server->on(method, path, reply);
    server->on(client.method, client.path,
               StandInReply::broken_off(R"({"id":"job-1","status":"completed","text":"x"})", 5,
                                        row.status));
    const std::size_t sent_before = server->requests().size();
    const Result<std::string> outcome = client.call();
    const std::string got = outcome ? *outcome : outcome.error();
    if (row.prefix) {
      EXPECT_TRUE(got.starts_with(row.text)) << got;
    } else {
      EXPECT_EQ(got, row.text);
    }
    if (row.client == "volcano") {
      EXPECT_TRUE(got.ends_with(". Please try again.")) << got;
    }
    // One attempt: an unreadable reply is not a network failure to try again.
    EXPECT_EQ(server->requests().size() - sent_before, client.before.size() + 1);
  }
}

}  // namespace
}  // namespace murmurpad::providers

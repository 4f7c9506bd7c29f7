// Every client that reads a reply's body, against a stand-in whose reply promises a body and
// closes early: a success names its body as unreadable the way its service's texts do, and an
// error status is named by its status. A process of its own: the Volcano Engine host check
// remembers what it resolved.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "config/endpoint_probe.hpp"
#include "pipeline/polish_acceptance.hpp"
#include "polish/chat_client.hpp"
#include "polish/translation_engines.hpp"
#include "providers/assemblyai_client.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "providers/dashscope_upload.hpp"
#include "providers/key_check.hpp"
#include "providers/qwen_asr_client.hpp"
#include "providers/volcano_client.hpp"
#include "qwen_fixture.hpp"
#include "realtime/providers/assemblyai.hpp"
#include "service_fixture.hpp"
#include "updater/updater.hpp"

namespace murmurpad::providers {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;

constexpr const char* kQwenGeneration = "/api/v1/services/aigc/multimodal-generation/generation";
constexpr const char* kVolcanoSubmit = "/api/v3/auc/bigmodel/submit";
constexpr const char* kChat = "/v1/chat/completions";
constexpr const char* kManifest = "/releases/latest-linux.stable.json";
// A minisign public key made for these tests; no manifest here is ever verified against it.
constexpr const char* kReleaseKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzcyQkU0Q0ZEMURGRjkyQQpSV1FxK2QvUnorUXJO"
    "ODV6QmdDWmFsUWFBNDZ6ZHJBSFhCUUQ1R2pJVEhkRHVDdTVPVnBYM3dxago=";

std::string upload_policy(const std::string& host) {
  return nlohmann::json{{"output",
                         {{"oss_access_key_id", "AK"},
                          {"signature", "SIG"},
                          {"policy", "POLICY"},
                          {"upload_dir", "dashscope/2026"},
                          {"upload_host", host},
                          {"x_oss_object_acl", "private"},
                          {"x_oss_forbid_overwrite", "true"}}},
                        {"request_id", "r-1"}}
      .dump();
}

class BrokenBody : public testing::TlsServiceTest {
 protected:
  BrokenBody()
      : assemblyai_("MURMURPAD_ASSEMBLYAI_BASE_URL", server->base_url()),
        streaming_("MURMURPAD_ASSEMBLYAI_STREAMING_BASE_URL", server->base_url()),
        volcano_("MURMURPAD_VOLCANOENGINE_BASE_URL", server->base_url()),
        web_("MURMURPAD_GOOGLE_TRANSLATE_BASE_URL", server->base_url()),
        local_("MURMURPAD_LOCAL_TRANSLATION_BASE_URL", server->base_url()),
        // The regions the key search goes on to after the preferred one: the same stand-in, so
        // never tried twice.
        mainland_("MURMURPAD_QWEN_MAINLAND_BASE_URL", server->base_url()),
        international_("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", server->base_url()) {}

  ScopedEnv assemblyai_;
  ScopedEnv streaming_;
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
  // Method, path and reply of the other steps the client needs in order to reach the broken one,
  // or to go on after it.
  std::vector<std::tuple<std::string, std::string, StandInReply>> before;
  // The clients return different types. Each call reduces its result to a text or an error text,
  // so that one loop can compare them.
  std::function<Result<std::string>()> call;
};

struct Row {
  std::string client;
  int status;
  // What the client answers, mostly a failure text: exact, or its beginning when it goes on with
  // the HTTP client's own error text.
  std::string text;
  // True when text is only the beginning of the answer, false when the two must be equal.
  bool prefix;
  // The requests the client sends, when not just the steps before and the one that breaks off.
  std::optional<std::size_t> requests = std::nullopt;
};

// Clients describes how to call each client and which reply to break, and rows lists the expected
// answer for each status. The loop joins the two by name, so a client appears once however many
// statuses are tried on it.
TEST_F(BrokenBody, EveryClientNamesABodyThatBrokeOffAsItsServiceDoes) {
  const std::vector<std::tuple<std::string, std::string, StandInReply>> assemblyai_steps = {
      {"POST", "/v2/upload", StandInReply::json(R"({"upload_url":"https://cdn.example/u"})")},
      {"POST", "/v2/transcript", StandInReply::json(R"({"id":"job-1","status":"queued"})")},
  };
  const std::string chat = server->base_url() + kChat;
  // Shared by the plain and the streamed call. Both use the same path, but a success is read in
  // different ways and so fails with different texts.
  const auto polish = [&](bool stream) -> Result<std::string> {
    polish::AiPolishingRequest request;
    request.api_key = "gsk-key-0123456789";
    request.endpoint = chat;
    request.model = "llama-3.3-70b-versatile";
    request.text = "t";
    request.stream = stream;
    polish::ChatCallOptions options;
    // Cancelling stays off, so the call can end only through the reply itself.
    options.cancel_requested = [] { return false; };
    const auto reply = run(polish::call_ai_polishing_api(std::move(request), std::move(options)));
    if (!reply) return fail(reply.error());
    return reply->text;
  };
  const std::map<std::string, Client> clients = {
      {"assemblyai poll",
       {"GET", "/v2/transcript/job-1", assemblyai_steps,
        [&] {
          // The batch client waits three seconds before its first poll, which is the one that
          // breaks off.
          return run_with_waits(
              assemblyai_upload_and_poll(audio_path, "aai-key-0123456789", "best", clock), {3s});
        }}},
      {"qwen",
       {"POST",
        kQwenGeneration,
        {},
        [&] {
          // Called directly with an address in storage, so no upload comes first and the broken
          // reply is the only one.
          return run(request_qwen_asr_transcription(server->base_url(), "sk-qwen-0123456789",
                                                    "qwen3-asr-flash", "oss://k", "auto", ""));
        }}},
      {"volcano",
       {"POST",
        kVolcanoSubmit,
        {},
        [&] {
          // This entry point is able to retry. The request count at the end of the loop shows that
          // a broken body does not make it do so.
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
          // Names the address that was accepted, so the row can tell that the preferred one won
          // and the search went no further.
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
          // Turns the bare status into text so that it fits the shared result type.
          return "status " + std::to_string(*status);
        }}},
      {"polishing", {"POST", kChat, {}, [&] { return polish(false); }}},
      {"streamed polishing", {"POST", kChat, {}, [&] { return polish(true); }}},
      {"semantic check",
       {"POST",
        kChat,
        {},
        [&]() -> Result<std::string> {
          const auto verdict = run(pipeline::check_semantic_equivalence(
              "gsk-key-0123456789", chat, "llama-3.3-70b-versatile", "a", "b"));
          if (!verdict) return fail(verdict.error());
          return verdict->raw;
        }}},
      {"endpoint probe",
       {"POST",
        kChat,
        {},
        [&]() -> Result<std::string> {
          const auto probed = run(config::test_ai_polishing_endpoint(
              std::nullopt, chat, "gsk-key-0123456789", "llama-3.3-70b-versatile"));
          if (!probed) return fail(probed.error());
          return "passed";
        }}},
      {"update check",
       {"GET",
        kManifest,
        {},
        [&]() -> Result<std::string> {
          // Building fails separately from checking, and such an error would show up as a text
          // that matches no row.
          const auto updater =
              updater::Updater::build({server->base_url() + kManifest}, kReleaseKey, "1.8.7",
                                      updater::VersionRule::Greater);
          if (!updater) return fail(updater.error());
          const auto offered = run(updater->check());
          if (!offered) return fail(offered.error());
          // Neither row expects "no update" or a version: a manifest that breaks off must be an
          // error and must not pass for being up to date.
          return *offered ? offered->value().version : "no update";
        }}},
      {"streaming token",
       {"GET",
        "/v3/token",
        {},
        [&] {
          return run(realtime::request_assemblyai_streaming_token("aai-key-0123456789", clock));
        }}},
      {"upload policy",
       {"GET",
        kUploads,
        {},
        [&] {
          // Here the policy request, the first step, breaks off, so neither the storage nor the
          // transcription is reached.
          return run(qwen_upload_and_transcribe(audio_path, "sk-qwen-0123456789",
                                                server->base_url(), "qwen3-asr-flash", "auto", "",
                                                clock));
        }}},
      {"upload",
       {"POST",
        kStorage,
        {{"GET", kUploads, StandInReply::json(upload_policy(server->base_url() + kStorage))},
         {"POST", kGeneration, StandInReply::json(generation_reply("uploaded"))}},
        [&] {
          // The same call as above, but with a good policy that leads to the storage path, where
          // the reply breaks off. The transcription reply is registered too, because the client
          // goes on to it when the storage answers 200.
          return run(qwen_upload_and_transcribe(audio_path, "sk-qwen-0123456789",
                                                server->base_url(), "qwen3-asr-flash", "auto", "",
                                                clock));
        }}},
  };
  // The part shared by the messages that pass on a failed read. It ends at the bracket because the
  // details after it belong to the HTTP client.
  const std::string transfer = "transfer failed (";
  const std::string manifest = server->base_url() + kManifest + ": ";
  // Two habits show in the pairs. Qwen, Volcano and the upload policy read the body before they
  // judge the status, so 200 and 500 give the same text. Polishing, the translators and the
  // AssemblyAI steps look at the status first and name the error by it or by a fixed text. The
  // semantic check does so too and leaves an empty end where the body would be.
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
      {"polishing", 200, "Failed to parse AI polishing response: " + transfer, true},
      {"polishing", 500,
       "AI polishing failed (500 Internal Server Error) [url: " + chat + "]: Unknown error", false},
      {"streamed polishing", 200, "SSE stream error: " + transfer, true},
      {"streamed polishing", 500,
       "AI polishing failed (500 Internal Server Error) [url: " + chat + "]: Unknown error", false},
      {"semantic check", 200, "Failed to parse semantic validation response: " + transfer, true},
      {"semantic check", 500,
       "Semantic validation failed (500 Internal Server Error) [url: " + chat + "]: ", false},
      // The probe reads an unreadable body as empty and tries each of its two protocols.
      {"endpoint probe", 200, "All protocol attempts failed", false, 2},
      {"endpoint probe", 400, "HTTP 400 Bad Request: ", false, 2},
      {"endpoint probe", 500, "HTTP 500 Internal Server Error: ", false, 2},
      {"update check", 200, manifest + transfer, true},
      {"update check", 404, manifest + "HTTP status 404 Not Found (", true},
      {"streaming token", 200, "Failed to parse AssemblyAI streaming token response: " + transfer,
       true},
      {"streaming token", 500,
       "AssemblyAI streaming token request failed with status 500 Internal Server Error", false},
      {"upload policy", 200, "Failed to read upload policy response: " + transfer, true},
      {"upload policy", 500, "Failed to read upload policy response: " + transfer, true},
      // The storage's answer to an upload is read only for an error status.
      {"upload", 200, "uploaded", false, 3},
      {"upload", 403,
       "DashScope audio upload failed (403 Forbidden): Failed to read upload response", false, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.client, row.status));
    // Throws when a row names a client that is not in the table, so a misspelt name cannot pass
    // unnoticed.
    const Client& client = clients.at(row.client);
    // The steps around the broken one are registered for each row, because earlier rows may have
    // left other replies on the same paths.
    for (const auto& [method, path, reply] : client.before) server->on(method, path, reply);
    // One body serves for the whole table. It would be a complete job reply for the poll, so only
    // the broken transfer can make that step fail.
    server->on(client.method, client.path,
               StandInReply::broken_off(R"({"id":"job-1","status":"completed","text":"x"})", 5,
                                        row.status));
    const std::size_t sent_before = server->requests().size();
    const Result<std::string> outcome = client.call();
    // Success and failure are compared as one text. For some rows, such as the key test, the
    // expected text is a success.
    const std::string got = outcome ? *outcome : outcome.error();
    if (row.prefix) {
      EXPECT_TRUE(got.starts_with(row.text)) << got;
    } else {
      EXPECT_EQ(got, row.text);
    }
    // The prefix check stops before the HTTP client's details, so the advice that Volcano appends
    // after them is checked separately.
    if (row.client == "volcano") {
      EXPECT_TRUE(got.ends_with(". Please try again.")) << got;
    }
    // One attempt: an unreadable reply is not a network failure to try again.
    EXPECT_EQ(server->requests().size() - sent_before,
              row.requests.value_or(client.before.size() + 1));
  }
}

}  // namespace
}  // namespace murmurpad::providers

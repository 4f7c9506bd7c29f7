// The fixture of the Qwen tests: TLS stand-ins of DashScope's two regions (127.0.0.1 and
// localhost) and of the object storage.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "providers/dashscope_upload.hpp"
#include "providers/transcription_service.hpp"
#include "service_fixture.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::providers {

inline constexpr const char* kQwenKey = "sk-qwen-test-0123456789";
inline constexpr const char* kUploads = "/api/v1/uploads";
inline constexpr const char* kGeneration = "/api/v1/services/aigc/multimodal-generation/generation";
inline constexpr const char* kStorage = "/oss";
inline constexpr const char* kPrompt =
    "You are an accurate speech transcription assistant. Return only the verbatim transcription "
    "with proper punctuation and no extra commentary.";

inline std::string localhost_url(const murmurpad::testing::HttpStandIn& server) {
  return "https://localhost:" + std::to_string(server.port());
}

// The triple braces make an array holding one object, so the text "x" becomes
// {"output":{"choices":[{"message":{"content":[{"text":"x"}]}}]}}.
inline std::string generation_reply(std::string_view text) {
  return nlohmann::json{
      {"output", {{"choices", {{{"message", {{"content", {{{"text", text}}}}}}}}}}}}
      .dump();
}

class Qwen : public testing::TlsServiceTest {
 protected:
  Qwen()
      : international(*ca),
        mainland_url_("MURMURPAD_QWEN_MAINLAND_BASE_URL", server->base_url()),
        international_url_("MURMURPAD_QWEN_INTERNATIONAL_BASE_URL", localhost_url(international)) {
    secrets.push_back(kQwenKey);
    // These default replies carry an upload through policy, storage and generation. A test
    // replaces just the reply of the step it wants to change.
    server->on(
        "GET", kUploads,
        murmurpad::testing::StandInReply::json(policy("output", server->base_url() + kStorage)));
    server->on("POST", kStorage, murmurpad::testing::StandInReply::text(""));
    server->on("POST", kGeneration,
               murmurpad::testing::StandInReply::json(generation_reply("你好。")));
  }

  // The certificate can be placed under either member name, since replies with "output" and with
  // "data" both have to be understood.
  static std::string policy(std::string_view member, std::string host,
                            std::string_view dir = "dashscope/2026/") {
    nlohmann::ordered_json certificate{{"oss_access_key_id", "AK"},
                                       {"signature", "SIG"},
                                       {"policy", "POLICY"},
                                       {"upload_dir", dir},
                                       {"upload_host", host},
                                       {"x_oss_object_acl", "private"},
                                       {"x_oss_forbid_overwrite", "true"}};
    return nlohmann::ordered_json{{member, certificate}, {"request_id", "r-1"}}.dump();
  }

  std::vector<murmurpad::testing::RecordedRequest> requests_to(std::string_view path) const {
    std::vector<murmurpad::testing::RecordedRequest> found;
    for (auto& request : server->requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  // The slash added to the base URL must be removed by the callee, or the paths would not match
  // the registered replies.
  Result<std::string> upload(std::string path, std::string model = "qwen3-asr-flash") {
    return run(qwen_upload_and_transcribe(std::move(path), kQwenKey, server->base_url() + "/",
                                          model, "zh-Hans", "Kubernetes\nGraphQL", clock));
  }

  murmurpad::testing::HttpStandIn international;
  const TranscriptionService& service = transcription_service(core::ApiProvider::Qwen);

 private:
  murmurpad::testing::ScopedEnv mainland_url_;
  murmurpad::testing::ScopedEnv international_url_;
};

}  // namespace murmurpad::providers

// What every speech request takes besides the audio: the provider's credentials and the
// per-request options.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/pipeline_cancel.hpp"

namespace murmurpad::providers {

struct ApiKeyCredentials {
  std::string api_key{};
};
// Qwen: the key and its DashScope region endpoint.
struct ApiKeyWithBaseUrlCredentials {
  std::string api_key{};
  std::string base_url{};
};
// Volcano Engine.
struct AppIdAndTokenCredentials {
  std::string app_id{};
  std::string token{};
};
// The local provider.
struct NoCredentials {};

// Holds secrets: never log it.
using ProviderCredentials = std::variant<ApiKeyCredentials, ApiKeyWithBaseUrlCredentials,
                                         AppIdAndTokenCredentials, NoCredentials>;

// The key of ApiKey credentials, or null for any other form.
inline const std::string* api_key_of(const ProviderCredentials& credentials) {
  const auto* key = std::get_if<ApiKeyCredentials>(&credentials);
  return key != nullptr ? &key->api_key : nullptr;
}

// Not an aggregate: g++ 12 can corrupt a brace-initialised aggregate temporary passed by value
// into a co_await-ed call, so options are built with the constructor.
struct TranscriptionOptions {
  TranscriptionOptions() = default;
  TranscriptionOptions(std::string with_model, std::string with_language,
                       std::string with_vocabulary, std::optional<float> with_temperature = {},
                       bool with_hallucination_retry = false)
      : model(std::move(with_model)),
        language(std::move(with_language)),
        vocabulary(std::move(with_vocabulary)),
        temperature(with_temperature),
        hallucination_retry(with_hallucination_retry) {}

  // The provider's model id.
  std::string model{};
  // A language code, or "auto" for detection.
  std::string language{};
  // The user's vocabulary, one term a line.
  std::string vocabulary{};
  std::optional<float> temperature{};
  // Lets Groq run the request again at a higher temperature when the text is a known
  // subtitle-credit hallucination.
  bool hallucination_retry = false;
  // Whose cancel state stops the requests: the dictation's session, or the sessionless scope.
  core::CancelScope cancel_scope{};
};

}  // namespace murmurpad::providers

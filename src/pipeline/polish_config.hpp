// The settings that go into one AI polishing or editing request: the global polishing
// settings, the provider's configuration, the key and endpoint, and the vocabulary. Every call
// reads the files afresh; unreadable files give the defaults.
#pragma once

#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "pipeline/result_style.hpp"
#include "polish/polishing_settings.hpp"
#include "polish/provider_config.hpp"
#include "runtime/result.hpp"

namespace murmurpad::pipeline {

polish::AiPolishingSettings load_editing_polishing_settings();

// The provider's stored configuration with blank endpoint and model replaced by the provider's
// defaults and a temperature outside [0, 2] replaced by 1.0; the defaults when unreadable.
polish::AiPolishingProviderConfig read_polishing_provider_config(const std::string& provider);

// The first acceptable Groq key of: the in-memory key, the "groq" polishing configuration,
// "groq_api_key.txt", the second in-memory key, GROQ_KEY, "api_key.txt"; "Groq API key not set".
Result<std::string> resolve_groq_key_for_editing(const core::AppState& state);

// The in-memory vocabulary, else "vocabulary.txt" sorted with duplicates and blank lines gone.
std::string load_vocabulary_text(const core::AppState& state);

struct ChatEndpoint {
  std::string api_key;
  std::string endpoint;
};

// Groq always uses its preset endpoint; "ollama" may go without a key. `purpose` names the
// request in the failures: "Groq API key unavailable for AI <purpose>: <cause>" and
// "AI <purpose> API key unavailable: not set".
Result<ChatEndpoint> resolve_chat_endpoint(const std::string& provider,
                                           const polish::AiPolishingProviderConfig& config,
                                           const core::AppState& state, std::string_view purpose);

// The provider, its configuration, the model, temperature and reasoning effort of one request:
// a style that chooses its own model gives its provider (when not blank), model (when not blank)
// and temperature; everything else comes from the active provider's configuration.
struct RequestModel {
  std::string provider;
  polish::AiPolishingProviderConfig config;
  std::string model;
  float temperature = 1.0F;
  std::optional<std::string> reasoning_effort;
};

RequestModel resolve_request_model(const polish::AiPolishingSettings& settings,
                                   const std::optional<ResultStyle>& style);

}  // namespace murmurpad::pipeline

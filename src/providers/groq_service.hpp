// Groq's transcription service, and the one lookup of the Groq key in the application.
#pragma once

#include <string>

#include "core/app_state.hpp"
#include "providers/transcription_service.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// The first key that passes Groq's key rule, from: the Groq slot of the state (as held), the AI
// polishing configuration of "groq" (trimmed), groq_api_key.txt, the state's default key (as
// held), GROQ_KEY (as set), and last api_key.txt, whose reader's error is the result when it
// holds nothing ("API key format is invalid" for a key that fails the rule). Never logs a key.
Result<std::string> get_groq_api_key(const core::AppState& state);

class GroqService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Groq; }
  bool accepts_temperature() const override { return true; }
  bool retries_hallucinations() const override { return true; }

  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  // GET /openai/v1/models: "Groq API credentials are valid", or
  // "Invalid Groq API credentials (Status: <status>)".
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

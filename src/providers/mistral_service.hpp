// Mistral's transcription service: its key lookup, key test and provider request.
#pragma once

#include "providers/transcription_service.hpp"

namespace murmurpad::providers {

class MistralService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Mistral; }
  bool accepts_temperature() const override { return true; }

  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  // GET /v1/models: "Mistral API credentials are valid", or
  // "Invalid Mistral API credentials (Status: <status>)".
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

// AssemblyAI's transcription service: its key lookup, key test and provider request (the
// upload-and-poll client).
#pragma once

#include "providers/transcription_service.hpp"

namespace murmurpad::providers {

class AssemblyAIService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::AssemblyAI; }

  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  // Uploads the silent test recording: 2xx, 400 and 422 show an accepted key ("AssemblyAI API
  // credentials are valid"); 401 "Invalid AssemblyAI API credentials - authentication failed";
  // anything else "AssemblyAI API test failed (Status: <status>)".
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  // Only the model is used: "universal" is sent as "best".
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

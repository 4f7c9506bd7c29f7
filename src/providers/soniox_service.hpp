// Soniox's transcription services: the dictation service transcribes through the REST client
// (the model "realtime" through the stream); the timed service through a plain REST variant.
// Both test a key by listing one uploaded file.
#pragma once

#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"

namespace murmurpad::providers {

class SonioxService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Soniox; }

  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  // 2xx: "Soniox API credentials are valid"; 401: "Invalid Soniox API credentials"; any other
  // status: "Could not verify Soniox API credentials (<status>)".
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
  bool supports_native_translation(std::string_view model, std::string_view target) const override;
  Async<std::string> transcribe_with_native_translation(std::string audio_path,
                                                        ProviderCredentials credentials,
                                                        TranscriptionOptions options,
                                                        std::string target_language) const override;
};

class SonioxTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Soniox; }
  Async<std::string> check_credentials(ProviderCredentials credentials) const override;
  // Any language code is hinted (lower-cased); the text joins the tokens without labels.
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

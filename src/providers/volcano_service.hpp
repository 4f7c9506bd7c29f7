// Volcano Engine's transcription services: the dictation service runs the batch client with its
// retries; its key test transcribes the silent test recording and takes "no speech" as proof
// that the App ID and token work. The timed service has no Volcano Engine transcription.
#pragma once

#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"

namespace murmurpad::providers {

class VolcanoEngineService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::VolcanoEngine; }

  // The stored credentials (JSON with app_id and token) as AppIdAndToken credentials.
  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  // "VolcanoEngine API credentials are valid", or "Invalid VolcanoEngine API credentials: " and
  // the client's text. The 2.0 resource is never swapped for 1.0 here.
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

class VolcanoEngineTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::VolcanoEngine; }
  // Always "VolcanoEngine transcription not yet implemented in murmurpad-speech-services".
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

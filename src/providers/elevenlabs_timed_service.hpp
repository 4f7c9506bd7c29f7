// ElevenLabs for media files: the batch request without the model log line and without the
// Chinese script codes turned into "zh"; plain text, one segment.
#pragma once

#include "providers/timed_transcription_service.hpp"

namespace murmurpad::providers {

class ElevenLabsTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::ElevenLabs; }
  Async<std::string> check_credentials(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

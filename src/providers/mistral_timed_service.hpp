// Mistral for media files: one request to the transcription endpoint, no retries; its plain
// text becomes a single segment.
#pragma once

#include "providers/timed_transcription_service.hpp"

namespace murmurpad::providers {

class MistralTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Mistral; }
  // GET /v1/models: "Mistral API credentials are valid", or
  // "Mistral credential check failed (status <status>)".
  Async<std::string> check_credentials(ProviderCredentials credentials) const override;
  // Any letter case of "auto" passes the language check; only the exact "auto" leaves the
  // language out. A non-blank vocabulary is sent as the prompt, unchanged.
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

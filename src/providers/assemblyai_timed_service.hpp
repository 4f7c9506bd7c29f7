// AssemblyAI for media files: its own upload, job and polling (the language is sent, poll
// statuses are not examined, unknown job states keep polling); plain text, one segment.
#pragma once

#include "providers/timed_transcription_service.hpp"

namespace murmurpad::providers {

class AssemblyAITimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::AssemblyAI; }
  // Uploads an empty body: only 2xx counts ("AssemblyAI API credentials are valid"), else
  // "AssemblyAI credential check failed (status <status>)".
  Async<std::string> check_credentials(ProviderCredentials credentials) const override;
  // "auto" sends no language; anything else goes as "language_code". At most 100 polls, 3 s
  // apart: "AssemblyAI transcription timed out".
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

// Groq for media files: the whole file in one request, in the verbose form whose segments
// become the timed transcript. The only timed service that gives segments of its own.
#pragma once

#include <string>
#include <string_view>

#include "providers/timed_transcription_service.hpp"

namespace murmurpad::providers {

// The vocabulary as Groq's prompt: trimmed, whole when it has at most 896 bytes, else its
// pieces (split at line feeds, "," and ";", trimmed, blanks dropped) joined with ", " while
// they fit; a first piece that alone is too long is cut at a character boundary.
std::string build_vocabulary_prompt(std::string_view vocabulary);

class GroqTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Groq; }
  // GET /openai/v1/models: "Groq API credentials are valid", or
  // "Groq credential check failed (status <status>)".
  Async<std::string> check_credentials(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
  bool supports_timed_transcription() const override { return true; }
  Async<TimedTranscriptionResult> transcribe_timed(std::string audio_path,
                                                   ProviderCredentials credentials,
                                                   TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

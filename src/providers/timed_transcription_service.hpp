// The timed speech-to-text interface of media-file transcription: a transcript, and for
// providers that can give them, its timed segments. One stateless service per provider, found
// through timed_transcription_service(provider). These services write no log lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/api_provider.hpp"
#include "providers/transcription_service.hpp"
#include "providers/transcription_types.hpp"

namespace murmurpad::providers {

struct TranscriptionSegment {
  double start = 0.0;  // seconds from the start of the audio
  double end = 0.0;
  std::string text{};
};

struct TimedTranscriptionResult {
  std::string text{};
  std::vector<TranscriptionSegment> segments{};
};

class TimedTranscriptionService {
 public:
  virtual ~TimedTranscriptionService() = default;

  virtual core::ApiProvider provider() const = 0;
  std::string_view provider_id() const { return core::api_provider_id(provider()); }

  // By default, transcribes the silent test recording from a private temporary file: any text,
  // or a refusal naming "no speech", "no valid speech", "422" or "400", proves the credentials;
  // other errors give "Invalid <id> API credentials: <error>".
  virtual Async<std::string> check_credentials(ProviderCredentials credentials) const;
  virtual Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                        TranscriptionOptions options) const = 0;
  // No timed service translates natively, so the target never changes the request.
  Async<std::string> transcribe_translated_or_plain(std::string audio_path,
                                                    ProviderCredentials credentials,
                                                    TranscriptionOptions options,
                                                    std::optional<std::string> target) const;
  // Fails with "Native translation not supported for this provider".
  Async<std::string> transcribe_with_native_translation(std::string audio_path,
                                                        ProviderCredentials credentials,
                                                        TranscriptionOptions options,
                                                        std::string target) const;

  virtual bool supports_timed_transcription() const { return false; }
  // By default the plain transcript as one segment from 0 to 0.
  virtual Async<TimedTranscriptionResult> transcribe_timed(std::string audio_path,
                                                           ProviderCredentials credentials,
                                                           TranscriptionOptions options) const;
};

const TimedTranscriptionService& timed_transcription_service(core::ApiProvider provider);

}  // namespace murmurpad::providers

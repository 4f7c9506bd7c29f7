// Qwen (DashScope) transcription: the key with the base URL of the region that accepts it,
// the region probe as key test, and the upload-then-generate request.
#pragma once

#include <string>
#include <string_view>

#include "providers/timed_transcription_service.hpp"
#include "providers/transcription_service.hpp"

namespace murmurpad::providers {

// Trimmed and lower-cased; the legacy ids "qwen-asr", "qwen2-audio-asr", "qwen-audio-asr" and
// "qwen_audio_asr" become "qwen3-asr-flash".
std::string normalize_qwen_model(std::string_view model);

class QwenService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Qwen; }

  // The resolved key with the remembered base URL; without one the regions are probed and the
  // winner saved.
  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  // "Qwen API credentials are valid (International (<host>))" or "(China Mainland (<host>))".
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  // Needs the key with its base URL; the realtime model is transcribed by "qwen3-asr-flash".
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

class QwenTimedService final : public TimedTranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Qwen; }
  // GET /api/v1/models on the mainland host: "Qwen API credentials are valid", else
  // "Qwen credential check failed (status <status>)".
  Async<std::string> check_credentials(ProviderCredentials credentials) const override;
  // Media files are not transcribed through Qwen: fails at once.
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

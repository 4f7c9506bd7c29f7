// ElevenLabs' transcription service: its key lookup, key test and provider request.
#pragma once

#include <string>
#include <string_view>

#include "providers/transcription_service.hpp"

namespace murmurpad::providers {

// The model sent for the configured one (see elevenlabs_model_id); logs when a realtime-only
// model is replaced by its batch model.
std::string map_elevenlabs_batch_model(std::string_view model);

class ElevenLabsService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::ElevenLabs; }

  // The state slot, then the key file (stored into the slot), then ELEVEN_LABS_KEY as found.
  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  // "auto" and the empty language send no language; "zh-Hans" and "zh-Hant" are sent as "zh".
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

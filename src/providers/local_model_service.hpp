// The on-device provider "local". It holds no model itself: it asks the local-model runtime
// lookup, which knows no model in this build, so its key test and transcriptions fail with
// "Unsupported local model: <id>" once the application has started.
#pragma once

#include <string>
#include <string_view>

#include "providers/transcription_service.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

inline constexpr std::string_view kDefaultLocalModel = "sensevoice-small";

// The runtime of a local model. No runtime is built in, so this fails for every id with
// "Unsupported local model: <id>".
Result<void> find_local_model_runtime(std::string_view model_id);

class LocalModelService final : public TranscriptionService {
 public:
  core::ApiProvider provider() const override { return core::ApiProvider::Local; }

  Async<ProviderCredentials> get_api_key(core::AppState state) const override;
  Async<std::string> test_connection(ProviderCredentials credentials) const override;
  Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                TranscriptionOptions options) const override;
};

}  // namespace murmurpad::providers

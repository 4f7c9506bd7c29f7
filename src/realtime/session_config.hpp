// What one realtime session is started with: the provider's credentials and settings, as the
// recording command reads them when the recording begins.
#pragma once

#include <optional>
#include <string>

#include "providers/transcription_types.hpp"

namespace murmurpad::realtime {

// Holds secrets (the credentials): never log it. Not an aggregate, so it is safe to pass by
// value into co_await-ed calls.
struct RealtimeSessionConfig {
  RealtimeSessionConfig() = default;
  RealtimeSessionConfig(providers::ProviderCredentials with_credentials, std::string with_provider,
                        std::string with_model, std::string with_language,
                        std::string with_vocabulary,
                        std::optional<std::string> with_target_language = std::nullopt)
      : credentials(std::move(with_credentials)),
        provider_id(std::move(with_provider)),
        model(std::move(with_model)),
        language(std::move(with_language)),
        vocabulary(std::move(with_vocabulary)),
        target_language(std::move(with_target_language)) {}

  providers::ProviderCredentials credentials = providers::NoCredentials{};
  std::string provider_id;
  std::string model;
  // The input-language setting as stored; each provider maps it itself.
  std::string language;
  std::string vocabulary;
  // The script the bubble shows Chinese text in ("en" when absent).
  std::optional<std::string> target_language;
};

}  // namespace murmurpad::realtime

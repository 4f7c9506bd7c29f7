// Switching the transcription provider: the work of `save_api_provider`, which the onboarding
// choice and the tray's provider menu use as well.
#pragma once

#include <optional>
#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::config {

// Clears the provider configuration cache, makes the provider current (exact registry id),
// stores it in AppState and "api_provider.txt", rebuilds the tray menu, tells the main window
// ("provider-changed") and preloads the local runtime in the background for the local provider.
// Failures: "Unknown provider: <provider>", the file's texts.
Result<> switch_transcription_provider(const std::string& provider,
                                       std::optional<bool> skip_local_prepare,
                                       const log::SpanRef& span);

// Warms the local runtime in a detached task, logging with the tag ("PROVIDER_SWITCH" or
// "MODEL_SWITCH").
void spawn_local_runtime_preload(std::string tag);

}  // namespace murmurpad::config

// A provider's effective configuration (key, model, language, vocabulary and, for Qwen, its
// endpoint settings), read from the provider's setting files on first use and kept in the
// provider manager's cache until a configuration command drops it.
#pragma once

#include <string_view>

#include "core/provider_config.hpp"
#include "core/provider_manager.hpp"
#include "runtime/result.hpp"

namespace murmurpad::transcription {

// Failures on a cache miss: "App handle not initialized" (a manager without the application's
// host), "Unknown provider: <id>". A missing key file is no error: the configuration has no key.
Result<core::ProviderConfig> get_provider_config(core::ProviderManager& manager,
                                                 std::string_view provider_id);
// The same on the process-wide manager.
Result<core::ProviderConfig> get_provider_config(std::string_view provider_id);

}  // namespace murmurpad::transcription

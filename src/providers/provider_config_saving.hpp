// Making a provider configuration current: the provider manager's in-memory entry first, then
// the provider's setting files (key, model, language, vocabulary and, for qwen, base URL and
// region), each written atomically and readable by the owner only. The model switch is
// logged inside info-level spans named after the operations, under the provider manager's target.
#pragma once

#include <string_view>

#include "core/provider_config.hpp"
#include "core/provider_manager.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// Writes "<provider>_<setting>.txt" with the value, no line end. Failure:
// "Failed to write <setting> file: <cause>", or the path's error.
Result<> save_provider_setting(const core::ProviderManager& manager, std::string_view provider_id,
                               std::string_view setting_name, std::string_view value);

// Replaces the manager's entry, then (only with an application handle) writes the key when there
// is one and the model always, logging the switch; then the settings present. The first failing
// write ends it; the entry stays replaced.
Result<> save_provider_config(core::ProviderManager& manager, std::string_view provider_id,
                              const core::ProviderConfig& config);

}  // namespace murmurpad::providers

// Start-up's check for a usable key of the current provider, and the hand-over of that key to
// the application state. A key counts wherever the providers themselves would find it: the
// state's key slot, the provider's key files, or its environment variables.
#pragma once

#include <optional>
#include <string>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "shell/setup_entry_points.hpp"

namespace murmurpad::shell {

// The provider's key (for Volcano Engine its credentials in their stored JSON form), trimmed;
// nullopt when none is found. Groq's key is the speech services' own lookup. The local provider
// never has one: its model is named in a warning instead. Never logs a key.
std::optional<std::string> resolve_startup_api_key(const core::AppState& state,
                                                   core::ApiProvider provider,
                                                   const ProviderEntryPoints& providers);

// Stores a found key in the provider's slot of the state: Groq's also as the default key; a Qwen
// key clears the Groq and default keys; Soniox and Local keep nothing.
void store_startup_api_key(const core::AppState& state, core::ApiProvider provider,
                           const std::string& key);

}  // namespace murmurpad::shell

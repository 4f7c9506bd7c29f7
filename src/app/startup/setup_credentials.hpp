// Start-up's check for usable credentials of the current provider, and the hand-over of its key
// to the application state. The key is the one every path of the provider uses: start-up asks
// the providers' own resolver for it, so a key start-up accepts is the key a dictation is sent
// with.
#pragma once

#include <optional>
#include <string>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"

namespace murmurpad::app {

struct StartupKey {
  // The provider has credentials somewhere: a key file or variable that the unified check
  // finds, else its state slot (Qwen also its two variables, Soniox its variable).
  bool usable = false;
  // What the providers' resolver answers for a usable provider; none when it refuses.
  std::optional<std::string> key;
};

// The local provider is never usable: its model is named in a warning instead. Never logs a key.
StartupKey resolve_startup_api_key(const core::AppState& state, core::ApiProvider provider);

// Stores a found key in the provider's slot of the state: Groq's also as the default key; a Qwen
// key clears the Groq and default keys; Soniox and Local keep nothing.
void store_startup_api_key(const core::AppState& state, core::ApiProvider provider,
                           const std::string& key);

}  // namespace murmurpad::app

// Reading the cached settings of AppState: the providers' key slots and the cached
// input language and vocabulary, each read under its own slot lock only while it is copied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// A copy of the key in the provider's slot (groq, qwen, mistral, assemblyai, elevenlabs), or
// nullopt for another provider or an empty slot. Never logs the key.
std::optional<std::string> get_provider_api_key_from_state(const AppState& state,
                                                           std::string_view provider_id);

// Stores the key in the provider's slot (groq, qwen, mistral, assemblyai, elevenlabs,
// volcanoengine) and in the provider's entry of the configuration map when it has one.
void set_provider_api_key_in_state(const AppState& state, std::string_view provider_id,
                                   std::string key);

// The cached input language when it is not empty, else read_input_language().
Result<std::string> load_input_language(const AppState& state);
// The cached vocabulary whenever one is cached (the empty text too), else read_vocabulary().
Result<std::string> load_vocabulary(const AppState& state);

}  // namespace murmurpad::core

// Which API key a transcription provider uses now, from its state slot, its environment
// variables and its key file, in that order.
#pragma once

#include <string>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// Groq: get_groq_api_key. Mistral and AssemblyAI: the state slot, then MISTRAL_KEY or
// ASSEMBLYAI_KEY, each used as found when its trimmed length exceeds 10 bytes, then the key
// file (trimmed), whose reader's error passes unchanged and whose too short key gives
// "Mistral API key format is invalid" / "AssemblyAI API key format is invalid". Local: the
// empty key. The other providers' lookups are not available yet.
Result<std::string> resolve_provider_api_key(const core::AppState& state,
                                             core::ApiProvider provider);
}  // namespace murmurpad::providers

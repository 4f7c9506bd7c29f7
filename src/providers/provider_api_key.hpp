// Which API key a transcription provider uses now, from its state slot, its environment
// variables and its key file, in that order.
#pragma once

#include <string>
#include <string_view>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

// Groq: get_groq_api_key. Mistral and AssemblyAI: the state slot, then MISTRAL_KEY or
// ASSEMBLYAI_KEY, each used as found when its trimmed length exceeds 10 bytes, then the key
// file (trimmed), whose reader's error passes unchanged and whose too short key gives
// "Mistral API key format is invalid" / "AssemblyAI API key format is invalid". Local: the
// empty key. Qwen: keys that begin with "sk-" and have at least 11 bytes, from the slot,
// QWEN_ASR_API_KEY, DASHSCOPE_API_KEY, then the file ("Qwen API key format is invalid").
// Volcano Engine: credentials JSON from the slot, from VOLCANO_APP_ID with VOLCANO_TOKEN, then
// the file ("Volcengine API credentials format is invalid"). ElevenLabs (slot, ELEVEN_LABS_KEY,
// file) and Soniox (SONIOX_API_KEY, file): any non-blank value, the file's as its reader gives it.
Result<std::string> resolve_provider_api_key(const core::AppState& state,
                                             core::ApiProvider provider);

// Credentials JSON (trimmed) with a non-empty `app_id` and `token`.
bool is_valid_volcano_credentials(std::string_view text);
}  // namespace murmurpad::providers

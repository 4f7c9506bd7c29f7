// Sharing an API key between a speech-to-text provider and the active polishing provider when
// both are served from the same host (Groq and DashScope offer transcription and chat under one
// key).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::polish {

// Stores the key, trimmed, in the configuration of the active polishing provider ("groq" when the
// global settings cannot be loaded). The same key as stored keeps the test results; another key
// clears them, since they were found with the old one: `last_test`, `schema_protocol` and
// `schema_mode` removed, JSON-schema and streaming support false. Endpoint, model, audio support
// and the rest stay. Failures: "AI polishing API key cannot be empty" (nothing is changed), and
// the errors of loading and saving the provider's configuration.
Result<> save_active_ai_polishing_api_key(std::string_view key);

// The lower-case host of the transcription endpoint of a speech provider (its name in any ASCII
// case): Groq's and Mistral's fixed endpoints, and for Qwen the DashScope base URL stored in
// "qwen_base_url.txt", else the China mainland one. nullopt for every other provider and for an
// address without a host.
std::optional<std::string> transcription_provider_host(std::string_view provider);

}  // namespace murmurpad::polish

// The endpoint, model, key, temperature and reasoning effort of a polishing provider as its
// stored configuration gives them, and of the active provider. Every call reads the files
// afresh, so a changed setting applies to the next request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "polish/provider_config.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// The Groq key of the speech services (the providers module owns that lookup); injected so the
// polishing requests to Groq use the same key.
using GroqKeyLookup = std::function<Result<std::string>(const core::AppState&)>;

// The configuration's endpoint (model), trimmed, or the provider's preset one when blank.
std::string endpoint_or_preset(std::string_view provider, const AiPolishingProviderConfig& config);
std::string model_or_preset(std::string_view provider, const AiPolishingProviderConfig& config);
// The configuration's key, trimmed; "" for "ollama" (the local server needs none); else
// "AI polishing API key not set".
Result<std::string> configured_api_key(std::string_view provider,
                                       const AiPolishingProviderConfig& config);

// The stored configuration's endpoint (model), trimmed, or the provider's preset one when blank.
Result<std::string> resolve_ai_polishing_endpoint(std::string_view provider);
Result<std::string> resolve_ai_polishing_model(std::string_view provider);
// "groq" in any letter case: the speech services' Groq key. Otherwise the configured key,
// trimmed; "" for "ollama" (the local server needs none); else "AI polishing API key not set".
Result<std::string> resolve_ai_polishing_api_key(const core::AppState& state,
                                                 std::string_view provider,
                                                 const GroqKeyLookup& groq_key);

Result<std::string> active_ai_polishing_endpoint();
Result<std::string> active_ai_polishing_model();
Result<std::string> active_ai_polishing_api_key(const core::AppState& state,
                                                const GroqKeyLookup& groq_key);
Result<float> active_ai_polishing_temperature();
// The configured effort, trimmed; "none" when unset or blank.
Result<std::string> active_ai_polishing_reasoning_effort();

// A Gemini provider (trimmed, any case) with a model starting "gemini-2.5-flash".
bool is_gemini_flash(std::string_view provider, std::string_view model);
// The effort to send for the provider and model: only for Gemini Flash, and only when the
// configured effort is neither blank nor "none".
std::optional<std::string> reasoning_effort_for(std::string_view provider, std::string_view model,
                                                const std::optional<std::string>& configured);
// reasoning_effort_for with the active provider's configured effort.
std::optional<std::string> gemini_flash_reasoning_effort(std::string_view provider,
                                                         std::string_view model);

}  // namespace murmurpad::polish

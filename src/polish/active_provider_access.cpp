/*
 * Works out the endpoint, model, key, temperature and reasoning effort of a polishing provider.
 * The active_* accessors first read the active provider's name from the global settings, then load
 * that provider's own configuration; blank endpoints and models fall back to the presets. Each
 * call reads the name anew, so values fetched by separate calls belong together only while that
 * setting stays unchanged.
 */
#include "polish/active_provider_access.hpp"

#include "polish/active_polishing.hpp"
#include "polish/polishing_schema.hpp"
#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {
namespace {

// Settings that cannot be read leave Groq active; only the provider's own configuration can
// fail an accessor.
std::string active_provider() {
  return load_active_ai_polishing_provider().value_or(std::string("groq"));
}

Result<AiPolishingProviderConfig> active_config() {
  return load_ai_polishing_provider_config(active_provider());
}

}  // namespace

// An endpoint of spaces trims to nothing and counts as unset. The trimmed view points into
// `config`, so the result is copied out.
std::string endpoint_or_preset(std::string_view provider, const AiPolishingProviderConfig& config) {
  const std::string_view endpoint = unicode::trim(config.endpoint);
  return endpoint.empty() ? ai_polishing_provider_default_endpoint(provider)
                          : std::string(endpoint);
}

std::string model_or_preset(std::string_view provider, const AiPolishingProviderConfig& config) {
  const std::string_view model = unicode::trim(config.model);
  return model.empty() ? ai_polishing_provider_default_model(provider) : std::string(model);
}

// A stored key that is not blank wins for every provider, Ollama included. Without one, Ollama
// succeeds with "", so callers must take an empty key as "none needed", not as an error.
Result<std::string> configured_api_key(std::string_view provider,
                                       const AiPolishingProviderConfig& config) {
  if (config.api_key) {
    if (const std::string_view key = unicode::trim(*config.api_key); !key.empty()) {
      return std::string(key);
    }
  }
  if (unicode::ascii_iequals(provider, "ollama")) return std::string();
  return fail("AI polishing API key not set");
}

Result<std::string> resolve_ai_polishing_endpoint(std::string_view provider) {
  auto config = load_ai_polishing_provider_config(provider);
  if (!config) return fail(config.error());
  return endpoint_or_preset(provider, *config);
}

Result<std::string> resolve_ai_polishing_model(std::string_view provider) {
  auto config = load_ai_polishing_provider_config(provider);
  if (!config) return fail(config.error());
  return model_or_preset(provider, *config);
}

Result<std::string> resolve_ai_polishing_api_key(const core::AppState& state,
                                                 std::string_view provider,
                                                 const GroqKeyLookup& groq_key) {
  // Groq's key comes from the caller's lookup before any configuration is loaded, so an unreadable
  // Groq configuration cannot fail this path.
  if (unicode::ascii_iequals(provider, "groq")) return groq_key(state);
  auto config = load_ai_polishing_provider_config(provider);
  if (!config) return fail(config.error());
  return configured_api_key(provider, *config);
}

Result<std::string> active_ai_polishing_endpoint() {
  return resolve_ai_polishing_endpoint(active_provider());
}

Result<std::string> active_ai_polishing_model() {
  return resolve_ai_polishing_model(active_provider());
}

Result<std::string> active_ai_polishing_api_key(const core::AppState& state,
                                                const GroqKeyLookup& groq_key) {
  return resolve_ai_polishing_api_key(state, active_provider(), groq_key);
}

Result<float> active_ai_polishing_temperature() {
  auto config = active_config();
  if (!config) return fail(config.error());
  return config->temperature;
}

Result<std::string> active_ai_polishing_reasoning_effort() {
  auto config = active_config();
  if (!config) return fail(config.error());
  const std::string_view effort =
      config->reasoning_effort ? unicode::trim(*config->reasoning_effort) : std::string_view();
  // Unset and blank both become "none", which reasoning_effort_for turns back into no value.
  return effort.empty() ? std::string("none") : std::string(effort);
}

// Matches by prefix after trimming and lowering: " Gemini-2.5-Flash-Lite" counts, "gemini-2.5-pro"
// does not.
bool is_gemini_flash(std::string_view provider, std::string_view model) {
  return is_gemini_provider(unicode::trim(provider)) &&
         unicode::ascii_lower(unicode::trim(model)).starts_with("gemini-2.5-flash");
}

std::optional<std::string> reasoning_effort_for(std::string_view provider, std::string_view model,
                                                const std::optional<std::string>& configured) {
  if (!is_gemini_flash(provider, model) || !configured) return std::nullopt;
  const std::string_view effort = unicode::trim(*configured);
  // Only the comparison ignores case; " High " is returned as "High".
  if (effort.empty() || unicode::ascii_lower(effort) == "none") return std::nullopt;
  return std::string(effort);
}

// The effort is the active provider's, whatever `provider` says, so pass the active one. A load
// failure gives no effort instead of an error, and other models return before any settings are
// read.
std::optional<std::string> gemini_flash_reasoning_effort(std::string_view provider,
                                                         std::string_view model) {
  if (!is_gemini_flash(provider, model)) return std::nullopt;
  auto effort = active_ai_polishing_reasoning_effort();
  if (!effort) return std::nullopt;
  return reasoning_effort_for(provider, model, *effort);
}

}  // namespace murmurpad::polish

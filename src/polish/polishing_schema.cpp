/*
 * Decides which structured-output protocol a request may use, going from the most direct evidence
 * to the least: the stored protocol, the stored mode, then the last test. The first overload only
 * loads the configuration and passes it to the second, which does no loading of its own.
 */
#include "polish/polishing_schema.hpp"

#include <string>

#include "polish/provider_config_store.hpp"
#include "polish/provider_presets.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {

std::optional<SchemaProtocol> resolve_polishing_schema_from_last_test(std::string_view provider,
                                                                      std::string_view endpoint) {
  auto config = load_ai_polishing_provider_config(normalize_ai_polishing_provider_id(provider));
  if (!config) return std::nullopt;
  return resolve_polishing_schema_from_last_test(*config, provider, endpoint);
}

std::optional<SchemaProtocol> resolve_polishing_schema_from_last_test(
    const AiPolishingProviderConfig& config, std::string_view provider, std::string_view endpoint) {
  const std::string provider_key = normalize_ai_polishing_provider_id(provider);
  const std::string_view endpoint_key = unicode::trim(endpoint);
  if (config.schema_protocol) {
    // A dropped protocol does not end the search; the mode and the last test are still asked.
    if (auto kept = drop_deprecated_json_object_protocol(*config.schema_protocol)) return kept;
  }
  if (config.schema_mode == ResponseProtocol::kJsonSchema) return default_json_schema_protocol();

  const std::optional<AiPolishingTestResult>& test = config.last_test;
  if (!test || !test->success) return std::nullopt;
  // A test of another provider or endpoint says nothing about this one; model and key may differ.
  const bool same_provider =
      test->provider && unicode::ascii_iequals(*test->provider, provider_key);
  // A test that recorded no endpoint or no provider never matches.
  const bool same_endpoint = test->endpoint && unicode::trim(*test->endpoint) == endpoint_key;
  if (!same_provider || !same_endpoint) return std::nullopt;

  if (test->schema_protocol) {
    if (auto kept = drop_deprecated_json_object_protocol(*test->schema_protocol)) return kept;
  }
  // Reached when the matching test gave no usable protocol; either sign of schema support is then
  // enough for the default one.
  if (test->schema_mode == ResponseProtocol::kJsonSchema || test->supports_json_schema) {
    return default_json_schema_protocol();
  }
  return std::nullopt;
}

// Compares the whole trimmed name, so " Gemini " matches and "gemini-pro" does not.
bool is_gemini_provider(std::string_view provider) {
  return unicode::ascii_iequals(unicode::trim(provider), "gemini");
}

}  // namespace murmurpad::polish

// Decisions taken on a provider's stored configuration before a polishing request is shaped.
#pragma once

#include <optional>
#include <string_view>

#include "polish/provider_config.hpp"
#include "polish/schema_protocol.hpp"

namespace murmurpad::polish {

// The structured-output protocol to use with the provider at this endpoint: the protocol stored
// with the configuration, else the default JSON-schema protocol when the stored mode is
// "json_schema", else what the last successful test found, provided that test was made for this
// provider (ASCII case ignored) and this endpoint (white space at the ends ignored). A bare JSON
// object protocol is never answered. nullopt also when the configuration cannot be loaded.
std::optional<SchemaProtocol> resolve_polishing_schema_from_last_test(std::string_view provider,
                                                                      std::string_view endpoint);
// The same from the provider's configuration as the caller read it (a request resolves its model
// from it already), without reading it again.
std::optional<SchemaProtocol> resolve_polishing_schema_from_last_test(
    const AiPolishingProviderConfig& config, std::string_view provider, std::string_view endpoint);

// True for "gemini" in any ASCII letter case, white space at the ends ignored.
bool is_gemini_provider(std::string_view provider);

}  // namespace murmurpad::polish

/*
 * Stores a key with the active polishing provider, and names the host a speech provider is served
 * from, so that callers can tell whether two services share a host. Saving goes through one update
 * callback that changes the loaded configuration in place. The host is found by turning the
 * provider name into a base URL and parsing that.
 */
#include "polish/key_sync.hpp"

#include <utility>

#include "core/api_provider.hpp"
#include "core/provider_files.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "polish/active_polishing.hpp"
#include "polish/provider_config_store.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {
namespace {

// The DashScope base URL of the user's region.
std::string qwen_base_url() {
  // An empty stored value counts as none, so the mainland address is used.
  auto stored = core::load_provider_setting("qwen", "base_url");
  if (stored && !stored->empty()) return std::move(*stored);
  return net::provider_base_url(net::ProviderHost::qwen_mainland);
}

}  // namespace

Result<> save_active_ai_polishing_api_key(std::string_view key) {
  const std::string trimmed(unicode::trim(key));
  if (trimmed.empty()) return fail("AI polishing API key cannot be empty");

  auto active = load_active_ai_polishing_provider();
  const std::string provider = active ? std::move(*active) : std::string("groq");
  return update_ai_polishing_provider_config(provider, [&](AiPolishingProviderConfig& config) {
    // Compared before the key is overwritten below, and trimmed on both sides: a stored " abc "
    // equals a new "abc" and keeps its test results.
    const bool same_key = config.api_key && unicode::trim(*config.api_key) == trimmed;
    // The test results belong to the key they were found with.
    if (!same_key) clear_test_state(config);
    config.api_key = trimmed;
  });
}

std::optional<std::string> transcription_provider_host(std::string_view provider) {
  const std::optional<core::ApiProvider> parsed = core::parse_api_provider(provider);
  if (!parsed) return std::nullopt;
  std::string address;
  switch (*parsed) {
    case core::ApiProvider::Groq:
      address = net::provider_base_url(net::ProviderHost::groq);
      break;
    case core::ApiProvider::Mistral:
      address = net::provider_base_url(net::ProviderHost::mistral);
      break;
    case core::ApiProvider::Qwen:
      address = qwen_base_url();
      break;
    default:
      return std::nullopt;
  }
  // The Qwen address can come from a settings file, so parsing may fail.
  const std::optional<net::UrlParts> url = net::parse_url(address);
  if (!url || url->host.empty()) return std::nullopt;
  return url->host;
}

}  // namespace murmurpad::polish

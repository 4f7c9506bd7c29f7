/*
 * Copies a key between transcription and polishing in either direction along the same path. The
 * hosts of both sides are compared, a key already present on the receiving side ends the attempt,
 * a live request tries the new key, and only then is it stored. Towards polishing that request is
 * the chat probe; towards transcription it is the service's own connection test, made for one
 * provider after another. A missing or different host ends the attempt silently, while later
 * failures log a warning.
 */
#include "config/key_sync.hpp"

#include <array>

#include "config/config_services.hpp"
#include "config/endpoint_probe.hpp"
#include "core/api_provider.hpp"
#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "net/url.hpp"
#include "polish/active_provider_access.hpp"
#include "polish/key_sync.hpp"
#include "polish/provider_presets.hpp"
#include "providers/groq_service.hpp"
#include "providers/transcription_service.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;

// The polishing host that matches the provider's transcription host, or nullopt.
std::optional<std::string> shared_host(std::string_view provider) {
  std::optional<std::string> polishing = active_ai_polishing_endpoint_host();
  if (!polishing) return std::nullopt;
  // The comparison is an exact string match, so a subdomain of the same service does not count as
  // shared.
  std::optional<std::string> transcription = polish::transcription_provider_host(provider);
  if (!transcription || *transcription != *polishing) return std::nullopt;
  return polishing;
}

}  // namespace

std::optional<std::string> active_ai_polishing_endpoint_host() {
  Result<std::string> endpoint = polish::active_ai_polishing_endpoint();
  if (!endpoint) return std::nullopt;
  std::optional<net::UrlParts> url = net::parse_url(*endpoint);
  if (!url || url->host.empty()) return std::nullopt;
  return url->host;
}

asio::awaitable<void> sync_key_to_ai_polishing_provider(std::string provider, std::string key) {
  const std::optional<std::string> host = shared_host(provider);
  if (!host) co_return;
  const core::AppState& state = config_services().state;
  // Checked before the probe, so a polishing provider that has a key costs no request and its key
  // is never replaced here.
  if (polish::active_ai_polishing_api_key(state, providers::get_groq_api_key)) co_return;
  // Loaded again because shared_host returns only the host, while the probe needs the whole URL.
  Result<std::string> endpoint = polish::active_ai_polishing_endpoint();
  if (!endpoint) {
    log::warn(kConfigCommandsTarget, "Skipping AI polishing sync: failed to load endpoint for "
                                     "domain match (" + *host + "): " + endpoint.error());
    co_return;
  }
  const std::string model =
      polish::active_ai_polishing_model().value_or(std::string(polish::kFallbackModel));
  Result<EndpointProbeOutcome> probed =
      co_await test_ai_polishing_endpoint(std::nullopt, *endpoint, key, model);
  if (!probed) {
    log::warn(kConfigCommandsTarget, "Skipping AI polishing sync: test request for domain " +
                                         *host + " failed: " + probed.error());
    co_return;
  }
  // Reached only after the model answered with this key; a rejected key never gets into the
  // polishing settings.
  if (Result<> saved = polish::save_active_ai_polishing_api_key(key); !saved) {
    log::warn(kConfigCommandsTarget, "Failed to sync API key to AI polishing store: " + saved.error());
    co_return;
  }
  log::info(kConfigCommandsTarget, "🔗 Synced " + provider +
                                       " API key to AI polishing provider (domain: " + *host + ")");
}

asio::awaitable<void> sync_ai_polishing_key_to_transcription(std::string key) {
  // Without a polishing host neither provider below could match, so the loop is not started.
  if (!active_ai_polishing_endpoint_host()) co_return;
  constexpr std::array kProviders = {core::ApiProvider::Groq, core::ApiProvider::Qwen};
  for (const core::ApiProvider provider : kProviders) {
    const std::string id(core::api_provider_id(provider));
    const std::optional<std::string> host = shared_host(id);
    // Each provider is judged by itself: one that is skipped or fails moves the loop on and does
    // not stop the other from getting the key.
    if (!host || core::provider_has_api_key(id)) continue;
    const providers::ProviderCredentials credentials{providers::ApiKeyCredentials{key}};
    Result<std::string> tested =
        co_await providers::transcription_service(provider).test_connection(credentials);
    if (!tested) {
      log::warn(kConfigCommandsTarget, "Skipping sync into " + id +
                                           " provider: credential test failed (" + tested.error() +
                                           ")");
      continue;
    }
    if (Result<> saved = core::save_provider_api_key_file(id, key); !saved) {
      log::warn(kConfigCommandsTarget,
                "Failed to sync AI polishing key into " + id + " provider: " + saved.error());
      continue;
    }
    // The file is written first, so a failed save leaves the provider configuration and the
    // running state as they were. After a good save both are brought up to date.
    core::refresh_provider_configs(id);
    core::set_provider_api_key_in_state(config_services().state, id, key);
    log::info(kConfigCommandsTarget,
              "🔗 Synced AI polishing key into " + id + " provider (domain: " + *host + ")");
  }
}

}  // namespace murmurpad::config

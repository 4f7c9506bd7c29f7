/*
 * Connects the transcription service interface to Mistral. get_api_key wraps the resolved key as
 * credentials, which the other two methods take back and unpack, refusing any that hold no API
 * key. test_connection judges a key by the status of the models endpoint, while transcribe leaves
 * the request and its retries to mistral_transcribe.
 */
#include "providers/mistral_service.hpp"

#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "providers/key_check.hpp"
#include "providers/mistral_client.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/service_hooks.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kWrongMistralCredentials = "Invalid credentials type for Mistral";

}  // namespace

Async<ProviderCredentials> MistralService::get_api_key(core::AppState state) const {
  auto key = resolve_provider_api_key(state, core::ApiProvider::Mistral);
  if (!key) {
    co_return fail("Unable to get Mistral API key: " + key.error() +
                   ". Please configure Mistral API key in settings");
  }
  co_return ProviderCredentials(ApiKeyCredentials{std::move(*key)});
}

Async<std::string> MistralService::test_connection(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongMistralCredentials));
  // A missing status means that the check itself failed, and its error passes on unchanged. Any
  // status outside 200 to 299 is reported as invalid credentials, so a 500 reads the same way as a
  // 401.
  auto status = co_await bearer_key_status(
      net::provider_base_url(net::ProviderHost::mistral) + "/v1/models", *key);
  if (!status) co_return fail(std::move(status.error()));
  if (*status >= 200 && *status < 300) co_return std::string("Mistral API credentials are valid");
  co_return fail("Invalid Mistral API credentials (Status: " + net::status_text(*status) + ")");
}

Async<std::string> MistralService::transcribe(std::string audio_path,
                                              ProviderCredentials credentials,
                                              TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongMistralCredentials));
  // The key is copied because it is reached through a pointer to const; the other strings are
  // moved out of the options, which are not needed afterwards.
  co_return co_await mistral_transcribe(
      std::move(audio_path), *key, std::move(options.model), std::move(options.language),
      std::move(options.vocabulary), options.temperature, services_clock(), options.cancel_scope);
}

}  // namespace murmurpad::providers

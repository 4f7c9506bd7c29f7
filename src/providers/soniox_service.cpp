/*
 * Fits the Soniox clients to the two service interfaces. Each call first takes the API key out of
 * the credentials and fails if they are of another kind, then passes the key, the recording and
 * the shared services clock to a client. The dictation service picks the stream or REST by the
 * model name, while the timed service refuses the realtime model and runs REST with its own style.
 * Both check a key through the same helper, and neither class has fields of its own.
 */
#include "providers/soniox_service.hpp"

#include "net/http_status.hpp"
#include "net/provider_hosts.hpp"
#include "providers/key_check.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/service_hooks.hpp"
#include "providers/soniox_client.hpp"
#include "providers/soniox_stream.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kWrongSonioxCredentials = "Invalid credentials type for Soniox";
constexpr std::string_view kKeyRequired = "Soniox requires an API key";

// Ignores case and outer spaces, so " Realtime " matches. Every other name, even an empty one,
// means REST, where the client sends its own fixed model name instead of this one.
bool is_realtime_model(std::string_view model) {
  return unicode::ascii_iequals(unicode::trim(model), "realtime");
}

// Only a refused key fails; an outage or any other answer says nothing about the key.
Async<std::string> check_soniox_key(std::string api_key) {
  auto status = co_await bearer_key_status(
      net::provider_base_url(net::ProviderHost::soniox) + "/v1/files?limit=1", std::move(api_key),
      std::chrono::seconds(120));
  if (!status) co_return fail(std::move(status.error()));
  // Every outcome but 2xx is returned as a failure, and the text tells them apart: 401 says the
  // key is invalid, while 403 or 500 says only that it could not be verified.
  if (*status >= 200 && *status < 300) co_return std::string("Soniox API credentials are valid");
  if (*status == 401) co_return fail("Invalid Soniox API credentials");
  co_return fail("Could not verify Soniox API credentials (" + net::status_text(*status) + ")");
}

}  // namespace

Async<ProviderCredentials> SonioxService::get_api_key(core::AppState state) const {
  auto key = resolve_provider_api_key(state, core::ApiProvider::Soniox);
  if (!key) co_return fail(std::move(key.error()));
  // Wrapped as the credentials kind that the other methods unwrap again with api_key_of.
  co_return ProviderCredentials(ApiKeyCredentials{std::move(*key)});
}

Async<std::string> SonioxService::test_connection(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongSonioxCredentials));
  co_return co_await check_soniox_key(*key);
}

Async<std::string> SonioxService::transcribe(std::string audio_path,
                                             ProviderCredentials credentials,
                                             TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongSonioxCredentials));
  if (is_realtime_model(options.model)) {
    // No target language, so the configuration has no translation part, and the text comes from
    // all final tokens unless some are marked as translations.
    co_return co_await soniox_stream_wav_file(*key, std::move(audio_path), std::move(options),
                                              std::nullopt, services_clock());
  }
  co_return co_await soniox_async_transcribe(*key, std::move(audio_path), std::move(options),
                                             services_clock());
}

bool SonioxService::supports_native_translation(std::string_view model,
                                                std::string_view target) const {
  return soniox_supports_native_translation(model, target);
}

Async<std::string> SonioxService::transcribe_with_native_translation(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options,
    std::string target_language) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongSonioxCredentials));
  // Goes through the stream whatever options.model says, because the REST job request carries no
  // target language.
  co_return co_await soniox_stream_wav_file(*key, std::move(audio_path), std::move(options),
                                            std::move(target_language), services_clock());
}

Async<std::string> SonioxTimedService::check_credentials(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kKeyRequired));
  co_return co_await check_soniox_key(*key);
}

Async<std::string> SonioxTimedService::transcribe(std::string audio_path,
                                                  ProviderCredentials credentials,
                                                  TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kKeyRequired));
  // Refused before any request is made; without this test the name would be ignored and the file
  // sent through REST.
  if (is_realtime_model(options.model)) {
    co_return fail("Realtime Soniox transcription is handled by the realtime transcription "
                   "component, not by file transcription");
  }
  // max_polls keeps its default, so both services give up after the same number of polls.
  SonioxRestStyle style;
  style.labelled_text = false;
  style.known_hints_only = false;
  style.log_model = false;
  co_return co_await soniox_async_transcribe(*key, std::move(audio_path), std::move(options),
                                             services_clock(), style);
}

}  // namespace murmurpad::providers

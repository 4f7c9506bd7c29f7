/*
 * Looks up the AssemblyAI key, tests it with a small upload and passes recordings on to the
 * upload-and-poll client. Both network methods first take the key out of the credentials and stop
 * before any request when there is none to take. Failures come back as error text in the awaited
 * result, so a caller has to check it before using the string.
 */
#include "providers/assemblyai_service.hpp"

#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "providers/assemblyai_client.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/service_hooks.hpp"
#include "providers/test_wav.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kWrongAssemblyAiCredentials = "Invalid credentials type for AssemblyAI";

}  // namespace

Async<ProviderCredentials> AssemblyAIService::get_api_key(core::AppState state) const {
  // The lookup's own reason is kept in the middle of the message, between what failed and what the
  // user can do about it.
  auto key = resolve_provider_api_key(state, core::ApiProvider::AssemblyAI);
  if (!key) {
    co_return fail("Unable to get AssemblyAI API key: " + key.error() +
                   ". Please configure AssemblyAI API key in settings");
  }
  co_return ProviderCredentials(ApiKeyCredentials{std::move(*key)});
}

Async<std::string> AssemblyAIService::test_connection(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  // A null pointer means the credentials are of a kind that carries no plain key; this test must
  // come before the key is dereferenced for the header.
  if (key == nullptr) co_return fail(std::string(kWrongAssemblyAiCredentials));
  net::HttpRequest request("POST",
                           net::provider_base_url(net::ProviderHost::assemblyai) + "/v2/upload");
  request.headers.set("authorization", *key);
  request.body = make_test_wav();
  auto response = co_await net::shared_http_client().send(std::move(request));
  if (!response) co_return fail("Network error: " + response.error().message);
  // 400 and 422 refuse the silent recording, not the key.
  if (response->is_success() || response->status == 400 || response->status == 422) {
    co_return std::string("AssemblyAI API credentials are valid");
  }
  // Only 401 is reported as a bad key. A 503, for instance, tells nothing about the key and so
  // falls through to the message that names the status.
  if (response->status == 401) {
    co_return fail(std::string("Invalid AssemblyAI API credentials - authentication failed"));
  }
  co_return fail("AssemblyAI API test failed (Status: " + response->status_text() + ")");
}

Async<std::string> AssemblyAIService::transcribe(std::string audio_path,
                                                 ProviderCredentials credentials,
                                                 TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongAssemblyAiCredentials));
  // Only the exact name "universal" is translated; every other model name goes on unchanged.
  std::string model = options.model == "universal" ? std::string("best") : options.model;
  co_return co_await assemblyai_upload_and_poll(std::move(audio_path), *key, std::move(model),
                                                services_clock());
}

}  // namespace murmurpad::providers

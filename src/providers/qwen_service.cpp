/*
 * Implements the Qwen side of the two transcription service interfaces. For QwenService,
 * get_api_key produces a key paired with a base URL, and transcribe accepts only that pair before
 * handing the recording to the upload-and-transcribe routine. When no base URL is remembered,
 * get_api_key probes for one and saves it, so later calls can skip the probe. QwenTimedService
 * offers just a key check by HTTP status.
 */
#include "providers/qwen_service.hpp"

#include "log/log.hpp"
#include "net/http_status.hpp"
#include "providers/dashscope_upload.hpp"
#include "providers/key_check.hpp"
#include "providers/log_targets.hpp"
#include "providers/provider_api_key.hpp"
#include "providers/qwen_base_url.hpp"
#include "providers/service_hooks.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kBatchModel = "qwen3-asr-flash";

}  // namespace

// For example, " Qwen-ASR " is trimmed and lowered to "qwen-asr", which matches a legacy id and
// gives "qwen3-asr-flash". Other names, including an empty one, pass through after trimming and
// lowering.
std::string normalize_qwen_model(std::string_view model) {
  std::string normalized = unicode::ascii_lower(unicode::trim(model));
  for (std::string_view legacy :
       {"qwen-asr", "qwen2-audio-asr", "qwen-audio-asr", "qwen_audio_asr"}) {
    if (normalized == legacy) return std::string(kBatchModel);
  }
  return normalized;
}

Async<ProviderCredentials> QwenService::get_api_key(core::AppState state) const {
  auto key = resolve_provider_api_key(state, core::ApiProvider::Qwen);
  if (!key) {
    co_return fail("Unable to get Qwen API key: " + key.error() +
                   ". Please configure Qwen API key in settings");
  }
  // A remembered base URL is used as it is, without a network call, so the key is not tested
  // against it here.
  if (auto base_url = get_qwen_base_url(state)) {
    co_return ProviderCredentials(
        ApiKeyWithBaseUrlCredentials{std::move(*key), std::move(*base_url)});
  }
  auto endpoint = co_await validate_qwen_api_key(*key, std::nullopt);
  if (!endpoint) co_return fail(std::move(endpoint.error()));
  // The key is not passed on, so save_qwen_base_url keeps the configured one or looks it up
  // itself. A failed save fails the whole call even though the probe succeeded.
  if (auto saved = save_qwen_base_url(state, *endpoint, std::nullopt); !saved) {
    co_return fail(std::move(saved.error()));
  }
  co_return ProviderCredentials(
      ApiKeyWithBaseUrlCredentials{std::move(*key), std::move(endpoint->base_url)});
}

Async<std::string> QwenService::test_connection(ProviderCredentials credentials) const {
  std::string key;
  std::optional<std::string> preferred;
  if (const auto* plain = std::get_if<ApiKeyCredentials>(&credentials)) {
    key = plain->api_key;
  } else if (const auto* regional = std::get_if<ApiKeyWithBaseUrlCredentials>(&credentials)) {
    key = regional->api_key;
    // Only credentials that carry a base URL give the probe a preferred endpoint; a plain key
    // leaves it unset.
    preferred = regional->base_url;
  } else {
    co_return fail(std::string("Invalid credentials type for Qwen"));
  }
  auto endpoint = co_await validate_qwen_api_key(std::move(key), std::move(preferred));
  if (!endpoint) co_return fail(std::move(endpoint.error()));
  co_return "Qwen API credentials are valid (" +
      dashscope_region_label(endpoint->is_international) + ")";
}

Async<std::string> QwenService::transcribe(std::string audio_path, ProviderCredentials credentials,
                                           TranscriptionOptions options) const {
  // The pointer refers into the credentials parameter, which the coroutine frame owns, so it stays
  // valid until the awaited transcription is finished.
  const auto* regional = std::get_if<ApiKeyWithBaseUrlCredentials>(&credentials);
  if (regional == nullptr) {
    co_return fail(
        std::string("Invalid credentials provided for Qwen transcription (missing base URL)"));
  }
  std::string model = normalize_qwen_model(options.model);
  // Tests a prefix, so a name with a suffix, such as "qwen3-asr-flash-realtime-x", is mapped too.
  // The test needs the normalised name, while the log shows the name as the caller gave it.
  if (model.starts_with("qwen3-asr-flash-realtime")) {
    log::info(kQwenServiceTarget,
              "[QWEN ASR] Mapping realtime model '" + options.model +
                  "' to batch model 'qwen3-asr-flash' for offline transcription");
    model = kBatchModel;
  }
  co_return co_await qwen_upload_and_transcribe(
      std::move(audio_path), regional->api_key, regional->base_url, std::move(model),
      std::move(options.language), std::move(options.vocabulary), services_clock());
}

Async<std::string> QwenTimedService::check_credentials(ProviderCredentials credentials) const {
  std::string key;
  if (const auto* plain = std::get_if<ApiKeyCredentials>(&credentials)) {
    key = plain->api_key;
  } else if (const auto* regional = std::get_if<ApiKeyWithBaseUrlCredentials>(&credentials)) {
    key = regional->api_key;
  } else {
    co_return fail(std::string("Qwen requires an API key"));
  }
  // Both kinds of credentials contribute only their key; the host is fixed.
  auto status = co_await bearer_key_status(dashscope_mainland_base_url() + "/api/v1/models", key);
  // A request that yields no status returns its own error. A received status outside 200 to 299 is
  // put into the message below instead.
  if (!status) co_return fail(std::move(status.error()));
  if (*status >= 200 && *status < 300) co_return std::string("Qwen API credentials are valid");
  co_return fail("Qwen credential check failed (status " + net::status_text(*status) + ")");
}

Async<std::string> QwenTimedService::transcribe(std::string, ProviderCredentials,
                                                TranscriptionOptions) const {
  co_return fail(
      std::string("Qwen batch transcription is not yet implemented in murmurpad-speech-services"));
}

}  // namespace murmurpad::providers

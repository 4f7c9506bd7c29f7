/*
 * Transcribes an existing WAV file directly, without queue or workers. Both entry points settle
 * the provider, look up its configuration or model, call its service and pass the text through
 * clean_transcription_text. With an explicit provider the caller's options apply and gaps are
 * filled from the app state; without one the service resolves its own fallback settings. Failures
 * come back as error results, and those of the service are logged first.
 */
#include "transcription/transcription_manager.hpp"

#include "audio/persistent_audio_manager.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "pipeline/transcript_cleanup.hpp"
#include "providers/fallback_settings.hpp"
#include "providers/transcription_service.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/provider_config_lookup.hpp"

namespace murmurpad::transcription {
namespace {

// Fails when the stored id does not parse to a known provider, so callers stop before any service
// is chosen.
Result<core::ApiProvider> current_api_provider() {
  const std::string id = core::current_provider_id();
  std::optional<core::ApiProvider> provider = core::parse_api_provider(id);
  if (!provider) return fail("Unknown provider: " + id);
  return *provider;
}

// Gives an empty string when the registry has no descriptor for the provider.
std::string default_model(core::ApiProvider provider) {
  auto descriptor =
      core::build_provider_registry().lookup_provider_descriptor(core::api_provider_id(provider));
  return descriptor ? std::string(descriptor->default_model()) : std::string();
}

}  // namespace

boost::asio::awaitable<Result<ManagedTranscription>> transcribe_with_provider_override(
    std::string audio_path, std::optional<std::string> language,
    std::optional<std::string> vocabulary, std::optional<float> temperature,
    bool hallucination_retry, std::optional<core::ApiProvider> provider_override,
    core::AppState state) {
  // The initial value is only a placeholder: each path that goes on overwrites it, so an unknown
  // current provider ends in an error and never falls back to Groq.
  core::ApiProvider provider = core::ApiProvider::Groq;
  if (provider_override) {
    provider = *provider_override;
  } else {
    Result<core::ApiProvider> current = current_api_provider();
    if (!current) co_return fail(current.error());
    provider = *current;
  }
  const std::string id(core::api_provider_id(provider));
  log::info(kManagerTarget, "Starting transcription with provider: " + id +
                                " (override: " + (provider_override ? "true" : "false") + ")");
  std::string model;
  if (provider_override) {
    // An explicit provider need not be configured: if its saved model cannot be read, the default
    // model is used. The current provider, in contrast, must have a config, or the call fails.
    Result<std::string> saved = core::read_provider_model(id, default_model(provider));
    model = saved ? *saved : default_model(provider);
  } else {
    Result<core::ProviderConfig> config = get_provider_config(id);
    if (!config) co_return fail("Failed to get provider config: " + config.error());
    model = config->model;
  }
  const providers::TranscriptionService& service = providers::transcription_service(provider);
  std::optional<std::string> target = providers::resolve_translation_target();
  // True only when a translation target is set and the service can translate to it with this very
  // model. It is worked out before the request, so the flag returned reflects the settings at the
  // start.
  const bool native_translation = target && service.supports_native_translation(model, *target);
  audio::touch_audio_activity();
  Result<std::string> text;
  if (provider_override) {
    // The language and vocabulary arguments take effect only on this path; a missing one is read
    // from the app state. The path without an override hands on just the file, the state, the
    // temperature and the retry flag.
    providers::TranscriptionOptions options(
        model, language ? *language : providers::input_language_or_auto(state),
        vocabulary ? *vocabulary : providers::vocabulary_or_empty(state), temperature,
        hallucination_retry);
    text = co_await service.transcribe_and_report(std::move(audio_path), state, std::move(options));
  } else {
    text = co_await service.transcribe_with_fallback_settings(std::move(audio_path), state,
                                                              temperature, hallucination_retry);
  }
  if (!text) {
    log::error(kManagerTarget, "Transcription failed: " + text.error());
    co_return fail(std::move(text.error()));
  }
  log::info(kManagerTarget, "Transcription completed successfully");
  co_return ManagedTranscription{pipeline::clean_transcription_text(*text), native_translation};
}

boost::asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
    std::string audio_path, core::AppState state) {
  Result<core::ApiProvider> provider = current_api_provider();
  if (!provider) co_return fail(provider.error());
  const std::string id(core::api_provider_id(*provider));
  log::info(kManagerTarget, "🎤 [TRANSCRIPTION MANAGER] starting transcription",
            {{"provider", id}, {"override_provider", "false"}, {"audio_path", audio_path}});
  // Only the presence of a config matters here: without one the call ends before the service is
  // asked, and the model is not passed on.
  Result<core::ProviderConfig> config = get_provider_config(id);
  if (!config) co_return fail(config.error());
  audio::touch_audio_activity();
  Result<std::string> text =
      co_await providers::transcription_service(*provider).transcribe_with_fallback_settings(
          std::move(audio_path), state, std::nullopt, false);
  if (!text) {
    log::error(kManagerTarget, "Transcription failed", {{"provider", id}, {"error", text.error()}});
    co_return fail(std::move(text.error()));
  }
  log::info(kManagerTarget, "Transcription completed successfully", {{"provider", id}});
  co_return pipeline::clean_transcription_text(*text);
}

}  // namespace murmurpad::transcription

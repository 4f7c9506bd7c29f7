#include "transcription/transcription_manager.hpp"

#include "audio/persistent_audio_manager.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "providers/fallback_settings.hpp"
#include "providers/transcription_service.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/provider_config_lookup.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::transcription {
namespace {

bool is_sentence_mark(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?';
}
bool is_closing_mark(char32_t c) {
  return is_sentence_mark(c) || c == U',' || c == U';' || c == U':';
}

Result<core::ApiProvider> current_api_provider() {
  const std::string id = core::current_provider_id();
  std::optional<core::ApiProvider> provider = core::parse_api_provider(id);
  if (!provider) return fail("Unknown provider: " + id);
  return *provider;
}

std::string default_model(core::ApiProvider provider) {
  auto descriptor =
      core::build_provider_registry().lookup_provider_descriptor(core::api_provider_id(provider));
  return descriptor ? std::string(descriptor->default_model()) : std::string();
}

}  // namespace

std::string clean_transcript(std::string_view text) {
  const std::u32string in = unicode::to_utf32(unicode::trim(text));
  std::u32string runs;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (is_sentence_mark(in[i]) && i + 1 < in.size() && is_sentence_mark(in[i + 1])) continue;
    runs.push_back(in[i]);
  }
  std::u32string out;
  for (char32_t c : runs) {
    if (is_closing_mark(c)) {
      while (!out.empty() && unicode::is_white_space(out.back())) out.pop_back();
    }
    out.push_back(c);
  }
  return unicode::to_utf8(out);
}

boost::asio::awaitable<Result<ManagedTranscription>> transcribe_with_provider_override(
    std::string audio_path, std::optional<std::string> language,
    std::optional<std::string> vocabulary, std::optional<float> temperature,
    bool hallucination_retry, std::optional<core::ApiProvider> provider_override,
    core::AppState state) {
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
    Result<std::string> saved = core::read_provider_model(id, default_model(provider));
    model = saved ? *saved : default_model(provider);
  } else {
    Result<core::ProviderConfig> config = get_provider_config(id);
    if (!config) co_return fail("Failed to get provider config: " + config.error());
    model = config->model;
  }
  const providers::TranscriptionService& service = providers::transcription_service(provider);
  std::optional<std::string> target = providers::resolve_translation_target();
  const bool native_translation = target && service.supports_native_translation(model, *target);
  audio::touch_audio_activity();
  Result<std::string> text;
  if (provider_override) {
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
  co_return ManagedTranscription{clean_transcript(*text), native_translation};
}

boost::asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
    std::string audio_path, core::AppState state) {
  Result<core::ApiProvider> provider = current_api_provider();
  if (!provider) co_return fail(provider.error());
  const std::string id(core::api_provider_id(*provider));
  log::info(kManagerTarget, "🎤 [TRANSCRIPTION MANAGER] starting transcription",
            {{"provider", id}, {"override_provider", "false"}, {"audio_path", audio_path}});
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
  co_return clean_transcript(*text);
}

}  // namespace murmurpad::transcription

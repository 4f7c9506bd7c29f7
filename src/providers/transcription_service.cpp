/*
 * Holds the steps that batch transcription shares across providers, around the virtual credentials
 * lookup and request. The two reporting calls get credentials, choose a translation target, send
 * the request, tidy the text and then await a usage event before handing back the result. One
 * takes its options from the caller; the other reads them from stored settings and adds the tray
 * indicator and post-processing. A failed credentials lookup returns early, with neither a request
 * nor an event.
 */
#include "providers/transcription_service.hpp"

#include <array>
#include <chrono>

#include "core/translation_settings.hpp"
#include "pipeline/transcript_normalization.hpp"
#include "providers/fallback_settings.hpp"
#include "providers/post_processing.hpp"
#include "providers/service_hooks.hpp"
#include "providers/usage_reports.hpp"
#include "providers/vocabulary_terms.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

using runtime::Clock;

// An end earlier than the start gives 0, so a negative duration is never reported.
double elapsed_seconds(Clock::SteadyTime start) {
  const Clock::SteadyTime end = services_clock().now();
  if (end < start) return 0.0;
  return std::chrono::duration<double>(end - start).count();
}

// Blank text comes back unchanged, white space included, and skips normalisation.
std::string normalized_unless_blank(std::string text) {
  if (unicode::trim(text).empty()) return text;
  return pipeline::normalize_transcript_text(text);
}

// The tray shows a transcription from construction until the call ends, however it ends:
// returned, failed or dropped by its caller.
class TranscribingIndicator {
 public:
  // Construction and destruction form a start and stop pair; copying is deleted because a copy
  // would stop the indicator a second time.
  TranscribingIndicator() { start_tray_transcribing_indicator(); }
  ~TranscribingIndicator() { stop_tray_transcribing_indicator(); }
  TranscribingIndicator(const TranscribingIndicator&) = delete;
  TranscribingIndicator& operator=(const TranscribingIndicator&) = delete;
};

}  // namespace

bool TranscriptionService::supports_native_translation(std::string_view, std::string_view) const {
  return false;
}

Async<std::string> TranscriptionService::transcribe_with_native_translation(std::string,
                                                                            ProviderCredentials,
                                                                            TranscriptionOptions,
                                                                            std::string) const {
  co_return fail("Native translation not supported for this provider");
}

Async<std::string> TranscriptionService::transcribe_translated_or_plain(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options,
    std::optional<std::string> target_language) const {
  // Both conditions must hold: a target is set and the service accepts it for this model.
  // Otherwise the target is dropped and the plain transcript is returned, without an error.
  if (target_language && supports_native_translation(options.model, *target_language)) {
    co_return co_await transcribe_with_native_translation(
        std::move(audio_path), std::move(credentials), std::move(options),
        std::move(*target_language));
  }
  co_return co_await transcribe(std::move(audio_path), std::move(credentials), std::move(options));
}

Async<std::string> TranscriptionService::transcribe_request(
    std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options,
    std::optional<std::string> target_language) const {
  co_return co_await transcribe_translated_or_plain(std::move(audio_path), std::move(credentials),
                                                    std::move(options), std::move(target_language));
}

Async<std::string> TranscriptionService::transcribe_and_report(std::string audio_path,
                                                               core::AppState state,
                                                               TranscriptionOptions options) const {
  auto credentials = co_await get_api_key(state);
  if (!credentials) {
    co_return fail("Failed to get credentials for " + std::string(provider_id()) + ": " +
                   credentials.error());
  }
  // Timing starts after the credentials lookup, so a slow lookup does not count as processing
  // time; finding the target, the request and normalisation do.
  const Clock::SteadyTime start = services_clock().now();
  auto target = resolve_translation_target();
  // options is copied here, not moved, because its model, language and vocabulary are needed for
  // the report below.
  auto result = co_await transcribe_translated_or_plain(
      std::move(audio_path), std::move(*credentials), options, std::move(target));
  if (result) *result = normalized_unless_blank(std::move(*result));
  const double seconds = elapsed_seconds(start);
  if (result) {
    // The event carries the number of vocabulary terms, not the terms: "foo\n\nbar" is reported as
    // 2.
    co_await report_transcription_success(std::string(provider_id()), options.model,
                                          options.language,
                                          vocabulary_terms(options.vocabulary).size(), seconds);
  } else {
    co_await report_transcription_error(std::string(provider_id()), options.model, result.error());
  }
  // The report is awaited first, so the caller gets the text only after the send has ended.
  co_return result;
}

Async<std::string> TranscriptionService::transcribe_with_fallback_settings(
    std::string audio_path, core::AppState state, std::optional<float> temperature,
    bool hallucination_retry) const {
  auto credentials = co_await get_api_key(state);
  if (!credentials) {
    co_return fail("Failed to get credentials for " + std::string(provider_id()) + ": " +
                   credentials.error());
  }
  std::string model = resolve_fallback_model();
  std::string language = input_language_or_auto(state);
  std::string vocabulary = vocabulary_or_empty(state);
  // These three strings are copied into the options because the report reads them after the
  // options have been moved away. A temperature is dropped for a provider that does not accept
  // one.
  TranscriptionOptions options(model, language, vocabulary,
                               accepts_temperature() ? temperature : std::nullopt,
                               hallucination_retry);
  // Built after the credentials check, so a failed lookup never lights the tray. It must stay a
  // named local: a temporary would be destroyed at the end of its own statement.
  const TranscribingIndicator indicator;
  const Clock::SteadyTime start = services_clock().now();
  auto target = resolve_translation_target();
  auto result = co_await transcribe_translated_or_plain(
      std::move(audio_path), std::move(*credentials), std::move(options), std::move(target));
  if (result && !unicode::trim(*result).empty()) {
    *result = pipeline::normalize_transcript_text(*result);
    // Normalising can leave nothing, so the text is tested again and post-processing never
    // receives a blank one.
    if (!unicode::trim(*result).empty()) *result = post_process_transcript(*result);
  }
  // Measured after post-processing, which therefore counts in the reported time.
  const double seconds = elapsed_seconds(start);
  if (result) {
    co_await report_transcription_success(std::string(provider_id()), std::move(model),
                                          std::move(language), vocabulary_terms(vocabulary).size(),
                                          seconds);
  } else {
    co_await report_transcription_error(std::string(provider_id()), std::move(model),
                                        result.error());
  }
  co_return result;
}

std::string_view provider_variant_name(core::ApiProvider provider) {
  // Indexed by core::api_provider_index, so the names must keep that function's order.
  static constexpr std::array<std::string_view, 8> kNames = {
      "Groq", "Qwen", "Mistral", "AssemblyAI", "VolcanoEngine", "ElevenLabs", "Soniox", "Local"};
  return kNames[core::api_provider_index(provider)];
}

std::optional<std::string> resolve_translation_target() {
  auto stored = core::read_translation_target_language();
  if (!stored) return std::nullopt;
  // target is a view into stored, which must outlive it; the return below makes its own copy.
  const std::string_view target = unicode::trim(*stored);
  if (target.empty()) return std::nullopt;
  const std::string lower = unicode::ascii_lower(target);
  for (std::string_view none :
       {"auto", "same", "none", "keep", "source", "disable", "disabled", "original"}) {
    if (lower == none) return std::nullopt;
  }
  // Returns the trimmed setting in its original letter case; the lower-cased copy serves only for
  // the comparison, so " EN " gives "EN".
  return std::string(target);
}

bool soniox_supports_native_translation(std::string_view model, std::string_view target) {
  // The model is tested first, so any other model is refused whatever the target.
  if (!unicode::ascii_iequals(unicode::trim(model), "realtime")) return false;
  const std::string lower = unicode::to_lower(unicode::trim(target));
  // Only whole codes match: " EN " becomes "en" and is accepted, while "en-US" becomes "en-us" and
  // is refused.
  for (std::string_view code : {"en", "es", "fr", "de", "it", "pt", "ru", "ja", "ko", "zh", "ar"}) {
    if (lower == code) return true;
  }
  return false;
}

}  // namespace murmurpad::providers

// The batch speech-to-text interface: one finished recording (a WAV file on disk) goes in, the
// transcript or an error text comes out. One stateless service per provider, found through
// transcription_service(provider); callers cancel by dropping the operation.
//
// A service supplies its credentials lookup, its key test and its provider request; the shared
// operations below (translation routing, transcribe-and-report, fallback settings) are the same
// for every provider.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "providers/transcription_types.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

template <class T>
using Async = boost::asio::awaitable<Result<T>>;

class TranscriptionService {
 public:
  virtual ~TranscriptionService() = default;

  virtual core::ApiProvider provider() const = 0;
  // "groq", "qwen", ...
  std::string_view provider_id() const { return core::api_provider_id(provider()); }

  // Whether a caller's temperature reaches this provider's requests (Groq, Mistral).
  virtual bool accepts_temperature() const { return false; }
  // Whether the provider re-runs requests whose text is a known hallucination (Groq).
  virtual bool retries_hallucinations() const { return false; }

  virtual Async<ProviderCredentials> get_api_key(core::AppState state) const = 0;
  // A confirmation text, or why the credentials do not work.
  virtual Async<std::string> test_connection(ProviderCredentials credentials) const = 0;
  virtual Async<std::string> transcribe(std::string audio_path, ProviderCredentials credentials,
                                        TranscriptionOptions options) const = 0;

  virtual bool supports_native_translation(std::string_view model,
                                           std::string_view target_language) const;
  // Fails with "Native translation not supported for this provider" unless replaced.
  virtual Async<std::string> transcribe_with_native_translation(std::string audio_path,
                                                                ProviderCredentials credentials,
                                                                TranscriptionOptions options,
                                                                std::string target_language) const;

  // Native translation when the provider offers it for the model and target, else transcribe.
  Async<std::string> transcribe_translated_or_plain(
      std::string audio_path, ProviderCredentials credentials, TranscriptionOptions options,
      std::optional<std::string> target_language) const;
  Async<std::string> transcribe_request(std::string audio_path, ProviderCredentials credentials,
                                        TranscriptionOptions options,
                                        std::optional<std::string> target_language) const;

  // Credentials, translation target, provider request, normalisation and a usage event.
  Async<std::string> transcribe_and_report(std::string audio_path, core::AppState state,
                                           TranscriptionOptions options) const;
  // The same with model, language and vocabulary from the stored settings, the tray's
  // transcribing indicator on while the provider works, and post-processing of the text.
  Async<std::string> transcribe_with_fallback_settings(std::string audio_path, core::AppState state,
                                                       std::optional<float> temperature,
                                                       bool hallucination_retry) const;
};

// The service of the provider; the table lives for the whole run.
const TranscriptionService& transcription_service(core::ApiProvider provider);

// "Groq", "Qwen", "Mistral", "AssemblyAI", "VolcanoEngine", "ElevenLabs", "Soniox", "Local".
std::string_view provider_variant_name(core::ApiProvider provider);

// The voice-translation target, or nullopt when none is set, the setting cannot be read, or it
// names no translation ("auto", "same", "none", "keep", "source", "disable", "disabled",
// "original", in any ASCII letter case).
std::optional<std::string> resolve_translation_target();

// Soniox translates natively only for the model "realtime" (any letter case, trimmed) and a
// two-letter target among en es fr de it pt ru ja ko zh ar (trimmed, lower-cased).
bool soniox_supports_native_translation(std::string_view model, std::string_view target);

}  // namespace murmurpad::providers

/*
 * Serves media-file transcription by unwrapping the API key and passing the work to the shared
 * ElevenLabs request functions, for the key check as well as for the transcript.
 */
#include "providers/elevenlabs_timed_service.hpp"

#include "providers/elevenlabs_request.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kElevenLabsNeedsKey = "ElevenLabs requires an API key";

}  // namespace

Async<std::string> ElevenLabsTimedService::check_credentials(
    ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kElevenLabsNeedsKey));
  co_return co_await elevenlabs_key_test(*key);
}

Async<std::string> ElevenLabsTimedService::transcribe(std::string audio_path,
                                                      ProviderCredentials credentials,
                                                      TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kElevenLabsNeedsKey));
  std::optional<std::string> language;
  // An unset language means that no "language_code" part is sent. Other values go out unchanged,
  // so "zh-Hans" stays "zh-Hans" here.
  if (!options.language.empty() && options.language != "auto") language = options.language;
  // elevenlabs_model_id still applies, so a realtime model is replaced by "scribe_v2" on this path
  // too.
  co_return co_await elevenlabs_speech_to_text(
      std::move(audio_path), *key, elevenlabs_model_id(options.model), std::move(language));
}

}  // namespace murmurpad::providers

/*
 * Finds the ElevenLabs key and turns the user's model and language settings into the values the
 * batch request takes. get_api_key wraps the key it finds as credentials; test_connection and
 * transcribe take credentials, unwrap them again, refuse any that hold no API key, and leave the
 * HTTP work to the shared request functions.
 */
#include "providers/elevenlabs_service.hpp"

#include "core/app_state_access.hpp"
#include "core/provider_files.hpp"
#include "log/log.hpp"
#include "os/env.hpp"
#include "providers/elevenlabs_request.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::string_view kTarget = "murmurpad_speech::modules::services::elevenlabs_service";
constexpr std::string_view kWrongElevenLabsCredentials = "Invalid credentials type for ElevenLabs";

// nullopt makes the request leave out its language part. The Chinese codes are matched exactly:
// "zh-Hans" gives "zh", while "en" or any other code passes unchanged.
std::optional<std::string> batch_language_code(const std::string& language) {
  if (language.empty() || language == "auto") return std::nullopt;
  if (language == "zh-Hans" || language == "zh-Hant") return "zh";
  return language;
}

}  // namespace

std::string map_elevenlabs_batch_model(std::string_view model) {
  const std::string_view trimmed = unicode::trim(model);
  // This test decides only about the log line. The replacement itself happens in
  // elevenlabs_model_id, so the two comparisons have to stay in step.
  if (unicode::ascii_iequals(trimmed, "scribe_v2_realtime")) {
    log::info(kTarget, "[ElevenLabs] Mapping realtime-only model '" + std::string(trimmed) +
                           "' to batch model 'scribe_v2' for HTTP transcription");
  }
  return elevenlabs_model_id(model);
}

Async<ProviderCredentials> ElevenLabsService::get_api_key(core::AppState state) const {
  // Trimming only tells a blank slot from a filled one; the key is handed on untrimmed.
  if (auto key = core::get_provider_api_key_from_state(state, "elevenlabs");
      key && !unicode::trim(*key).empty()) {
    co_return ProviderCredentials(ApiKeyCredentials{std::move(*key)});
  }
  if (auto stored = core::read_provider_api_key("elevenlabs")) {
    // The slot is filled before the key is moved out below; in the other order it would get a
    // moved-from string. Later calls can then stop at the first step.
    core::set_provider_api_key_in_state(state, "elevenlabs", *stored);
    co_return ProviderCredentials(ApiKeyCredentials{std::move(*stored)});
  }
  // A key from the environment is not put into the slot, so it is looked up again on each call
  // that gets this far.
  if (auto key = os::env_utf8("ELEVEN_LABS_KEY"); key && !unicode::trim(*key).empty()) {
    co_return ProviderCredentials(ApiKeyCredentials{std::move(*key)});
  }
  co_return fail(
      std::string("Unable to get ElevenLabs API key. Please configure ElevenLabs API key in "
                  "settings"));
}

Async<std::string> ElevenLabsService::test_connection(ProviderCredentials credentials) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongElevenLabsCredentials));
  co_return co_await elevenlabs_key_test(*key);
}

Async<std::string> ElevenLabsService::transcribe(std::string audio_path,
                                                 ProviderCredentials credentials,
                                                 TranscriptionOptions options) const {
  const std::string* key = api_key_of(credentials);
  if (key == nullptr) co_return fail(std::string(kWrongElevenLabsCredentials));
  std::string model_id = map_elevenlabs_batch_model(options.model);
  co_return co_await elevenlabs_speech_to_text(std::move(audio_path), *key, std::move(model_id),
                                               batch_language_code(options.language));
}

}  // namespace murmurpad::providers

// One piece of recorded audio turned into text by the configured provider's batch service: the
// audio goes to a temporary WAV file the clients read, an empty key is refused, the provider's
// service is chosen by its identifier, realtime model names become their batch counterparts, and
// the temporary file is removed whatever happens (also when the operation is dropped).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/pipeline_cancel.hpp"
#include "runtime/result.hpp"

namespace murmurpad::transcription {

// Not an aggregate: built with its constructor so that a temporary passed into a co_await-ed call
// is copied properly.
struct BatchTranscriptionRequest {
  BatchTranscriptionRequest() = default;
  BatchTranscriptionRequest(std::string with_api_key, std::string with_model,
                            std::string with_language, std::string with_vocabulary,
                            std::string with_provider_id,
                            std::optional<std::string> with_target_language,
                            std::optional<float> with_temperature, core::CancelScope scope)
      : api_key(std::move(with_api_key)),
        model(std::move(with_model)),
        language(std::move(with_language)),
        vocabulary(std::move(with_vocabulary)),
        provider_id(std::move(with_provider_id)),
        target_language(std::move(with_target_language)),
        temperature(with_temperature),
        cancel_scope(std::move(scope)) {}

  // A secret: never log it. For volcanoengine the credentials JSON.
  std::string api_key;
  std::string model;
  std::string language;
  std::string vocabulary;
  std::string provider_id;
  std::optional<std::string> target_language;
  std::optional<float> temperature;
  // Whose cancel ends the request in flight.
  core::CancelScope cancel_scope;
};

struct BatchTranscriptionResult {
  std::string text;
  bool native_translation = false;
};

boost::asio::awaitable<Result<BatchTranscriptionResult>> dispatch_batch_transcription(
    std::string audio, BatchTranscriptionRequest request);

// The ElevenLabs batch model for a configured model: "scribe_v2" for the realtime-only
// "scribe_v2_realtime", "scribe_v1" for an empty one, else the model trimmed and lower-cased.
std::string map_elevenlabs_batch_model(std::string_view model);

}  // namespace murmurpad::transcription

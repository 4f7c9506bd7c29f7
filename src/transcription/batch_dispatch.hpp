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
#include "transcription/transcription_request.hpp"

namespace murmurpad::transcription {

struct BatchTranscriptionResult {
  std::string text;
  bool native_translation = false;
};

// `cancel_scope`: whose cancel ends the request in flight.
boost::asio::awaitable<Result<BatchTranscriptionResult>> dispatch_batch_transcription(
    std::string audio, TranscriptionRequest request, core::CancelScope cancel_scope);

// The ElevenLabs batch model for a configured model: "scribe_v2" for the realtime-only
// "scribe_v2_realtime", "scribe_v1" for an empty one, else the model trimmed and lower-cased.
std::string map_elevenlabs_batch_model(std::string_view model);

}  // namespace murmurpad::transcription

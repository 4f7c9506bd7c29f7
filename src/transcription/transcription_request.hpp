// How a recording is to be transcribed: the provider, its key and model, and the options of the
// request. A queued recording, each of its segments' tasks and the batch dispatch carry this one
// record.
#pragma once

#include <optional>
#include <string>

namespace murmurpad::transcription {

struct TranscriptionRequest {
  // A secret: never log it. For volcanoengine the credentials JSON.
  std::string api_key;
  std::string model;
  std::string language;
  std::string vocabulary;
  std::string provider_id;
  std::optional<std::string> target_language;
  std::optional<float> temperature;
};

}  // namespace murmurpad::transcription

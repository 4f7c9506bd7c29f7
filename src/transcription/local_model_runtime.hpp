// The on-device speech-model runtime as the transcription system sees it. This build ships a
// placeholder: it supports no model and every operation fails with
// "local-models feature disabled". A working runtime is installed in its place.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::transcription {

inline constexpr std::string_view kLocalModelsDisabled = "local-models feature disabled";

// Finished segments split off the front of a 16 kHz buffer, and how many leading samples of the
// buffer they consumed.
struct PreviewSegmentation {
  std::vector<std::vector<float>> segments;
  std::size_t consumed = 0;
};

class LocalModelRuntime {
 public:
  virtual ~LocalModelRuntime() = default;
  virtual bool supports_model(std::string_view model_id) const = 0;
  // Splits a whole recording at speech pauses (16 kHz).
  virtual Result<> chunk_recording(std::span<const float> samples_16k) = 0;
  virtual Result<PreviewSegmentation> segment(std::span<const float> samples_16k) = 0;
  virtual boost::asio::awaitable<Result<std::string>> transcribe(std::vector<float> samples_16k,
                                                                 std::string language,
                                                                 std::string prompt) = 0;
};

// The installed runtime; the placeholder until one is installed.
std::shared_ptr<LocalModelRuntime> local_model_runtime();
void install_local_model_runtime(std::shared_ptr<LocalModelRuntime> runtime);

bool local_model_supported(std::string_view model_id);
// The installed runtime's chunking of a recording.
Result<> vad_segment_audio(std::span<const float> samples_16k);

}  // namespace murmurpad::transcription

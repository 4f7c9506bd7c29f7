// Transcribing a WAV file that already exists (a re-transcription, a diagnostic), outside the
// queue: the current provider or an explicit one, its model, its batch service, and a tidy
// transcript.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace murmurpad::transcription {

struct ManagedTranscription {
  std::string text;
  bool native_translation = false;
};

boost::asio::awaitable<Result<ManagedTranscription>> transcribe_with_provider_override(
    std::string audio_path, std::optional<std::string> language,
    std::optional<std::string> vocabulary, std::optional<float> temperature,
    bool hallucination_retry, std::optional<core::ApiProvider> provider_override,
    core::AppState state);

boost::asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
    std::string audio_path, core::AppState state);

}  // namespace murmurpad::transcription

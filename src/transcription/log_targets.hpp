// The log targets of the transcription system.
#pragma once

#include <string_view>

namespace murmurpad::transcription {

// Gives each log target string one shared constant, so code such as the local preview and the
// model warm-up passes the same spelling on each call; the views point at literals and stay valid
// throughout the program.
inline constexpr std::string_view kSystemTarget = "murmurpad_speech::modules::transcription_system";
inline constexpr std::string_view kManagerTarget =
    "murmurpad_speech::modules::transcription_manager";
inline constexpr std::string_view kEagerTarget = "murmurpad_speech::modules::eager_transcription";
inline constexpr std::string_view kPreviewTarget = "murmurpad_speech::modules::local_preview";
inline constexpr std::string_view kErrorTarget = "murmurpad_speech::modules::error_handling";
inline constexpr std::string_view kLocalModelsTarget = "murmurpad_speech::modules::local_models";

}  // namespace murmurpad::transcription

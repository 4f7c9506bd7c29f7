// Texts of a session's segments that were transcribed while the user was still speaking, kept
// until the session's transcription asks for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"

namespace murmurpad::pipeline {

struct EagerResult {
  // The early segments' texts, in order.
  std::vector<std::string> segments;
  // The audio after the last early segment, at 16 kHz.
  std::vector<float> remaining_audio;
};

// Replaces what the session had.
void store_eager_cached_result(const core::SessionId& session_id, EagerResult result);
// Removes and returns the session's entry.
std::optional<EagerResult> take_eager_cached_result(const core::SessionId& session_id);

}  // namespace murmurpad::pipeline

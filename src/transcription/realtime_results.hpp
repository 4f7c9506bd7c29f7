// The final texts that realtime streaming sessions leave behind when a recording stops, and their
// latest previews, kept by session id until the transcription of the recording takes them. The
// realtime side fills the store; a take removes, so two tasks never get the same result.
#pragma once

#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace murmurpad::transcription {

struct RealtimeFinalResult {
  std::string text;
  std::string provider_id;
  std::string model;
  // The provider's stream ended while the session was still recording.
  bool ended_while_recording = false;
  // The provider may not have received all of the audio.
  bool unreliable_audio = false;
};

// Replaces the session's final result.
void store_realtime_final_result(const core::SessionId& session_id, RealtimeFinalResult result);
// Replaces the session's latest preview (text and the model that produced it).
void store_realtime_preview(const core::SessionId& session_id, RealtimeFinalResult preview);

// Removes and returns the session's final result.
std::optional<RealtimeFinalResult> take_realtime_result(const core::SessionId& session_id);
// Turns the session's latest preview into its final result and hands it out (removing both).
std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
    const core::SessionId& session_id);
// Bounds the final results nobody took to the 5 with the lowest session-id texts.
void cleanup_unconsumed_realtime_result();

}  // namespace murmurpad::transcription

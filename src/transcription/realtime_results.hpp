// The final texts that realtime streaming sessions leave behind when a recording stops, and their
// latest previews, kept by session id until the transcription of the recording takes them. A take
// removes, so two tasks never get the same result. The realtime streaming module answers these
// operations once it installs its source; until then a store in memory does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // The text as the provider sent it, inline tags included.
  std::string raw_text{};
  // The last non-empty lines of `text`, oldest first.
  std::vector<std::string> lines{};
  // Audio chunks lost on the way to the provider: its queue was full, or the session fell behind.
  std::uint64_t dropped_chunks = 0;
  std::uint64_t lagged_chunks = 0;
};

// Where the results come from once realtime streaming runs.
class RealtimeResultSource {
 public:
  virtual ~RealtimeResultSource() = default;
  virtual bool has_realtime_result(const core::SessionId& session_id) = 0;
  virtual std::optional<RealtimeFinalResult> take_realtime_result(
      const core::SessionId& session_id) = 0;
  virtual std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
      const core::SessionId& session_id) = 0;
  virtual void cleanup_unconsumed_realtime_result() = 0;
};

// The four operations below go to `source` from now on (null: back to the store in memory).
void install_realtime_result_source(std::shared_ptr<RealtimeResultSource> source);

// Replaces the session's final result.
void store_realtime_final_result(const core::SessionId& session_id, RealtimeFinalResult result);
// Replaces the session's latest preview (text and the model that produced it).
void store_realtime_preview(const core::SessionId& session_id, RealtimeFinalResult preview);

// Whether the session has a final result, or a realtime session that may still give one.
bool has_realtime_result(const core::SessionId& session_id);
// Removes and returns the session's final result.
std::optional<RealtimeFinalResult> take_realtime_result(const core::SessionId& session_id);
// Turns the session's latest preview into its final result and hands it out (removing both).
std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
    const core::SessionId& session_id);
// Bounds the final results nobody took to the 5 with the lowest session-id texts.
void cleanup_unconsumed_realtime_result();

}  // namespace murmurpad::transcription

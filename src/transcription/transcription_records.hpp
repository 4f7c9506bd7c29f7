// The records the parts of the transcription system pass to one another: the unit of work of the
// queue (one audio segment with its request), the shared counters, and the outcome of one task.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/recorded_audio.hpp"
#include "core/app_state.hpp"
#include "transcription/transcription_request.hpp"

namespace murmurpad::transcription {

// The time one attempt at a segment may take, the speech service's own retries within it
// included: a service that has not answered by then is given up for this attempt, so that no
// text arrives minutes after the user has moved on. 15 s and twice the recording's length; with
// the queue's own retries of a time-out (two more attempts, 5 s apart) a dictation ends within
// three times this and 10 s.
inline std::chrono::milliseconds transcription_time_limit(std::uint64_t duration_ms) {
  return std::chrono::milliseconds(15'000 + 2 * duration_ms);
}

// The error kinds for which a failed task is tried again, in the order they are tested.
inline const std::vector<std::string> kRetryableErrors = {"NetworkTimeout", "ApiRateLimit",
                                                          "InsufficientMemory"};

struct TranscriptionTask {
  std::string audio;  // the segment's WAV file
  std::vector<std::string> retryable_errors;
  TranscriptionRequest request;
  std::optional<std::string> history_audio_path;
  std::optional<std::string> request_id;
  std::chrono::system_clock::time_point recording_start_time;
  std::uint64_t task_id = 0;
  core::SessionId session_id;
  std::uint64_t segment_index = 0;
  std::uint64_t total_segments = 1;
  std::uint64_t duration_ms = 0;
  std::uint64_t generation = 0;
  // How often the task was already put back into the queue after a failure.
  std::uint32_t retries = 0;

  bool is_last_segment() const {
    return segment_index == (total_segments == 0 ? 0 : total_segments - 1);
  }
};

struct TranscriptionStats {
  std::atomic<std::uint64_t> pending_recordings{0};
  std::atomic<std::uint64_t> active_tasks{0};
  std::atomic<std::uint64_t> completed_tasks{0};
  std::atomic<std::uint64_t> failed_tasks{0};
  std::atomic<std::uint64_t> total_processing_ms{0};
};

// The successful result of one task.
struct TranscriptionOutcome {
  std::string text;
  bool native_translation = false;
  bool from_realtime = false;
};

// Whole milliseconds of a duration: seconds × 1000 + nanoseconds / 1,000,000.
std::uint64_t whole_millis(std::chrono::nanoseconds duration);
// Nanoseconds since the Unix epoch; 0 for a clock before it.
std::uint64_t unix_nanos(std::chrono::system_clock::time_point time);

// The task of segment `index` of the recording; the segment's WAV bytes move into the task.
TranscriptionTask build_transcription_task(audio::CompletedRecording& recording,
                                           const TranscriptionRequest& request, std::size_t index);

}  // namespace murmurpad::transcription

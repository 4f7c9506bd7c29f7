/*
 * Turns a completed recording into queue tasks, one per segment, and converts durations and clock
 * times to the unsigned numbers that the records carry.
 */
#include "transcription/transcription_records.hpp"

namespace murmurpad::transcription {

// The division rounds down: 1,999,999 ns gives 1. Negative durations give 0, since the cast would
// otherwise turn them into huge values.
std::uint64_t whole_millis(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  return static_cast<std::uint64_t>(duration.count()) / 1'000'000u;
}

std::uint64_t unix_nanos(std::chrono::system_clock::time_point time) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

TranscriptionTask build_transcription_task(audio::CompletedRecording& recording,
                                           const TranscriptionRequest& request, std::size_t index) {
  TranscriptionTask task;
  // Only the audio is moved out; the segment stays in the vector, so total_segments is the same
  // for each task. Build each index once, as its bytes are gone afterwards; an index past the end
  // throws.
  task.audio = std::move(recording.segments.at(index).wav_data);
  task.retryable_errors = kRetryableErrors;
  task.request = request;
  task.history_audio_path = recording.extras.history_audio_path;
  task.request_id = recording.extras.request_id;
  task.recording_start_time = recording.started_at;
  task.task_id = unix_nanos(std::chrono::system_clock::now());
  task.session_id = recording.extras.session_id;
  task.segment_index = index;
  task.total_segments = recording.segments.size();
  task.duration_ms = whole_millis(recording.total_duration);
  task.generation = recording.extras.session_generation;
  return task;
}

}  // namespace murmurpad::transcription

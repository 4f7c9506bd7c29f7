// The record that carries one finished transcription (a whole recording, one segment of it, or
// text transcribed early) from the transcription system into the result pipeline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "pipeline/front_window.hpp"

namespace murmurpad::pipeline {

struct TranscriptionResultMessage {
  std::string text;
  // A language code, or "auto".
  std::string language;
  std::string model;
  std::optional<std::string> source_text;
  std::optional<std::string> translation_target;
  std::optional<std::string> request_id;
  // How long the transcription took; zero for pre-transcribed text.
  std::chrono::nanoseconds elapsed{0};
  // When the recording started; fills the session's place in the output order when missing.
  std::optional<std::chrono::system_clock::time_point> start_time;
  // Nanoseconds since the Unix epoch (0 for a clock before it); not read by the pipeline.
  std::uint64_t created_at_ns = 0;
  // The transcription task that produced the message.
  std::uint64_t task_id = 0;
  core::SessionId session_id;
  std::uint64_t segment_index = 0;
  std::uint64_t segment_count = 1;
  // Length of the whole recording.
  std::uint64_t duration_ms = 0;
  bool is_last_segment = true;
  // The provider translated natively: the pipeline must not translate again.
  bool skip_translation = false;
  // The front window, read by the worker when the transcript came back; none when it was not
  // read, and the pipeline reads it itself.
  std::optional<FrontWindowRead> front_window;
};

// Text of a session transcribed before its recording ended, with where it came from.
struct PreTranscribedEntry {
  std::string text;
  std::string source;
};

}  // namespace murmurpad::pipeline

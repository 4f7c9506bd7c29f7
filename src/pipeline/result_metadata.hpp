// What a finished transcription carries through the result pipeline besides its text: where it
// came from, how it is to be handled and where it stands in its session. The transcription system
// fills it in each result message; the output stage's job takes it over unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "pipeline/front_window.hpp"

namespace murmurpad::pipeline {

struct ResultMetadata {
  // The transcription language: a language code, or "auto".
  std::string language;
  std::string model;
  // Worked on by AI editing in place of the text when present and not blank.
  std::optional<std::string> source_text;
  std::optional<std::string> translation_target;
  std::optional<std::string> request_id;
  // When the recording started; fills the session's place in the output order when missing.
  std::optional<std::chrono::system_clock::time_point> start_time;
  // The transcription task that produced the result.
  std::uint64_t task_id = 0;
  core::SessionId session_id;
  std::uint64_t segment_count = 1;
  // Length of the whole recording.
  std::uint64_t duration_ms = 0;
  // The provider translated natively: the pipeline must not translate again.
  bool skip_translation = false;
  // The dictation's one read of the front window, made by the worker when the transcript came
  // back; none when it was not read, and the pipeline reads it itself.
  std::optional<FrontWindowRead> front_window;
};

}  // namespace murmurpad::pipeline

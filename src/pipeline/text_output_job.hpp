// The hand-over from the result processor loop to the text output stage: one finished result
// whose turn in the output order has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "output/selection_context.hpp"
#include "pipeline/front_window.hpp"

namespace murmurpad::pipeline {

struct TextOutputJob {
  std::string text;
  // The transcription language: a language code, or "auto".
  std::string language;
  std::string model;
  // Worked on by AI editing in place of `text` when present and not blank.
  std::optional<std::string> source_text;
  std::optional<std::string> translation_target;
  std::optional<std::string> request_id;
  std::optional<std::string> extra_text;
  std::optional<output::SelectionContext> selection;
  std::optional<std::chrono::system_clock::time_point> start_time;
  core::SessionId session_id;
  std::uint64_t segment_count = 1;
  std::uint64_t duration_ms = 0;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t task_id = 0;
  bool shortcut_started = false;
  bool skip_translation = false;
  // The dictation's one read of the front window (none until it is read).
  std::optional<FrontWindowRead> front_window;
};

}  // namespace murmurpad::pipeline

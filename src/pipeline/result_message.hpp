// The record that carries one finished transcription (a whole recording, one segment of it, or
// text transcribed early) from the transcription system into the result pipeline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pipeline/result_metadata.hpp"

namespace murmurpad::pipeline {

struct TranscriptionResultMessage {
  std::string text;
  ResultMetadata meta;
  // How long the transcription took; zero for pre-transcribed text.
  std::chrono::nanoseconds elapsed{0};
  // Nanoseconds since the Unix epoch (0 for a clock before it); not read by the pipeline.
  std::uint64_t created_at_ns = 0;
  std::uint64_t segment_index = 0;
  bool is_last_segment = true;
};

// Text of a session transcribed before its recording ended, with where it came from.
struct PreTranscribedEntry {
  std::string text;
  std::string source;
};

}  // namespace murmurpad::pipeline

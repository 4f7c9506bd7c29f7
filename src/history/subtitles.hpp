// Timed transcripts as the front end exchanges them (JSON, object or positional form) and as
// SubRip subtitle text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "json/strict_reader.hpp"
#include "providers/timed_transcription_service.hpp"

namespace murmurpad::providers {

// Found by argument-dependent lookup from the strict reader. Both read the object form (keys in
// any order, unknown keys skipped) and the positional one: [text, segments], [start, end, text].
Result<TranscriptionSegment> decode_json(const json::Value& value, json::As<TranscriptionSegment>);
Result<TimedTranscriptionResult> decode_json(const json::Value& value,
                                             json::As<TimedTranscriptionResult>);

}  // namespace murmurpad::providers

namespace murmurpad::history {

// {"text", "segments": [{"start", "end", "text"}]}, times in their shortest form (3 as 3.0).
nlohmann::ordered_json timed_result_json(const providers::TimedTranscriptionResult& result);

// "HH:MM:SS,mmm": milliseconds truncated, negative and NaN as 0, hours unbounded.
std::string format_srt_timestamp(double seconds);

// One numbered cue per segment (text trimmed), cues separated by a blank line; "" for none.
std::string convert_to_srt(const providers::TimedTranscriptionResult& result);

// Registers the convert_to_srt command.
void register_subtitle_commands();

}  // namespace murmurpad::history

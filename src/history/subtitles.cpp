/*
 * Turns JSON arguments into timed transcripts and writes transcripts out as JSON or SubRip text.
 * The two decoders nest: the result's "segments" field is a vector of segments, each read by the
 * segment decoder. The registered command decodes its "result" argument, passes it to
 * convert_to_srt and wraps the text as its answer. Every time in a cue goes through
 * saturated_milliseconds, so odd input still gives a well-formed timestamp.
 */
#include "history/subtitles.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

// The fields are asked for in the order of the positional form, [start, end, text]; keep the two
// in step. The Result, value or error, comes from finish().
Result<TranscriptionSegment> decode_json(const json::Value& value,
                                         json::As<TranscriptionSegment>) {
  json::Record record(value, "TranscriptionSegment");
  TranscriptionSegment segment;
  segment.start = record.field<double>("start");
  segment.end = record.field<double>("end");
  segment.text = record.field<std::string>("text");
  return record.finish(std::move(segment));
}

Result<TimedTranscriptionResult> decode_json(const json::Value& value,
                                             json::As<TimedTranscriptionResult>) {
  json::Record record(value, "TimedTranscriptionResult");
  TimedTranscriptionResult result;
  result.text = record.field<std::string>("text");
  result.segments = record.field<std::vector<TranscriptionSegment>>("segments");
  return record.finish(std::move(result));
}

}  // namespace murmurpad::providers

namespace murmurpad::history {
namespace {

// A time that is not finite is written as null, as the page expects.
nlohmann::ordered_json time_json(double seconds) {
  return std::isfinite(seconds) ? nlohmann::ordered_json(seconds) : nlohmann::ordered_json();
}

// Truncates to whole milliseconds: 1.2345 s gives 1234. Converting a double outside the integer's
// range is undefined, so both ends are settled before the cast; positive infinity ends at the
// maximum.
std::uint64_t saturated_milliseconds(double seconds) {
  const double ms = seconds * 1000.0;
  // Written as a negation because `ms <= 0.0` is false for NaN and would let it reach the cast.
  if (!(ms > 0.0)) return 0;  // negative, zero and NaN
  // 2^64 as a double; anything at or above it saturates.
  constexpr double kLimit = 18446744073709551616.0;
  if (ms >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// The decimal digits of `value`, zero-padded to `width`.
void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
  // The largest 64-bit value has 20 digits, so the buffer cannot overflow. Digits are stored
  // lowest first and copied out backwards.
  std::array<char, 20> digits{};
  std::size_t count = 0;
  // The body runs once even for 0, which therefore gives one digit.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // A width is a minimum: 7 at width 3 becomes "007", while 123 at width 2 stays "123".
  if (count < width) out.append(width - count, '0');
  while (count != 0) out += digits[--count];
}

// For 3661.5 s, 3661500 ms splits into 1 hour, 61 % 60 = 1 minute, 3661 % 60 = 1 second and 500
// ms: "01:01:01,500".
void append_srt_timestamp(std::string& out, double seconds) {
  const std::uint64_t ms = saturated_milliseconds(seconds);
  append_padded(out, ms / 3600000, 2);
  out += ':';
  append_padded(out, ms / 60000 % 60, 2);
  out += ':';
  append_padded(out, ms / 1000 % 60, 2);
  out += ',';
  append_padded(out, ms % 1000, 3);
}

commands::CommandAnswer convert_to_srt_command(const commands::CommandCall& call) {
  Result<providers::TimedTranscriptionResult> result =
      commands::record_argument<providers::TimedTranscriptionResult>(call.args, "result",
                                                                     call.name);
  if (!result) return commands::error_answer(result.error());
  return commands::string_to_json_response(convert_to_srt(*result));
}

}  // namespace

nlohmann::ordered_json timed_result_json(const providers::TimedTranscriptionResult& result) {
  nlohmann::ordered_json segments = nlohmann::ordered_json::array();
  for (const providers::TranscriptionSegment& segment : result.segments) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["start"] = time_json(segment.start);
    item["end"] = time_json(segment.end);
    item["text"] = segment.text;
    segments.push_back(std::move(item));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["text"] = result.text;
  out["segments"] = std::move(segments);
  return out;
}

std::string format_srt_timestamp(double seconds) {
  std::string out;
  append_srt_timestamp(out, seconds);
  return out;
}

// The size is only a reservation; a wrong estimate costs a reallocation, not correctness.
std::string convert_to_srt(const providers::TimedTranscriptionResult& result) {
  // The index and the two times of a cue stay well under this.
  constexpr std::size_t kCueFrame = 48;
  std::size_t size = 0;
  for (const providers::TranscriptionSegment& segment : result.segments) {
    size += segment.text.size() + kCueFrame;
  }
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < result.segments.size(); ++i) {
    const providers::TranscriptionSegment& segment = result.segments[i];
    // This newline follows the one that ended the cue before, which makes the blank line between
    // cues; the text ends in a single newline.
    if (i != 0) out += '\n';
    append_padded(out, i + 1, 1);
    out += '\n';
    append_srt_timestamp(out, segment.start);
    out += " --> ";
    append_srt_timestamp(out, segment.end);
    out += '\n';
    out += unicode::trim(segment.text);
    out += '\n';
  }
  return out;
}

void register_subtitle_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "convert_to_srt", .body = &convert_to_srt_command},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::history

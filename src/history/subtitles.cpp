#include "history/subtitles.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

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

std::uint64_t saturated_milliseconds(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;  // negative, zero and NaN
  // 2^64 as a double; anything at or above it saturates.
  constexpr double kLimit = 18446744073709551616.0;
  if (ms >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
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
  const std::uint64_t ms = saturated_milliseconds(seconds);
  std::array<char, 48> text{};
  const int length = std::snprintf(
      text.data(), text.size(), "%02llu:%02llu:%02llu,%03llu",
      static_cast<unsigned long long>(ms / 3600000), static_cast<unsigned long long>(ms / 60000 % 60),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string convert_to_srt(const providers::TimedTranscriptionResult& result) {
  std::string out;
  for (std::size_t i = 0; i < result.segments.size(); ++i) {
    const providers::TranscriptionSegment& segment = result.segments[i];
    if (i != 0) out += '\n';
    out += std::to_string(i + 1);
    out += '\n';
    out += format_srt_timestamp(segment.start);
    out += " --> ";
    out += format_srt_timestamp(segment.end);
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

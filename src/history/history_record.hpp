// One stored dictation: its text at each stage, the vocabulary learned from the user's edit, and
// the circumstances of the recording. The single JSON object form of a record serves the week
// files, the command answers and the "history_record_updated" event alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::history {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

enum class InputMode : std::uint8_t { Transcription, Command };
enum class SceneType : std::uint8_t { Personal, Work, Coding, Email, Other };

std::string_view input_mode_name(InputMode mode);
std::string_view scene_type_name(SceneType scene);

struct HistoryRecord {
  std::string id;
  std::optional<std::string> session_id;
  Timestamp timestamp{};
  std::string text;
  std::string original_text;
  std::optional<std::string> ai_polished_text;
  std::optional<std::string> rejected_polished_text;
  bool is_ai_polished = false;
  std::optional<std::string> user_edit_before_text;
  std::optional<std::string> user_edit_after_text;
  std::vector<std::string> hotwords;
  std::vector<std::string> confusable_words;
  std::uint64_t duration_ms = 0;
  std::string language;
  std::optional<std::string> detected_language;
  std::string model;
  std::optional<std::string> provider_id;
  std::uint64_t segments_count = 0;
  std::optional<std::string> audio_path;
  std::optional<std::string> style_id;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> input_title;
  InputMode input_mode = InputMode::Transcription;
  SceneType scene_type = SceneType::Other;

  bool operator==(const HistoryRecord&) const = default;
};

// The store keeps the records of the ISO week-based years 1970 to 2100: one range for the names
// of the week files it lists, the records it reads and the records it writes.
inline constexpr int kFirstHistoryYear = 1970;
inline constexpr int kLastHistoryYear = 2100;
// True when the time falls in a week of those years: from 1969-12-29T00:00:00Z (the Monday of
// 1970-W01) up to, not including, 2101-01-03T00:00:00Z (the Monday of 2101-W01).
bool in_history_range(Timestamp time);
// "timestamp 2101-01-03T00:00:00Z lies outside the years 1970 to 2100 that the history keeps"
std::string out_of_history_range_error(Timestamp time);

// RFC 3339 in UTC: seconds, then .mmm, .uuuuuu or .nnnnnnnnn only as far as the fraction needs,
// then "Z" (2025-01-06T08:30:15Z, 2025-01-06T08:30:15.120Z).
std::string format_timestamp(Timestamp time);
// RFC 3339 with an offset ("Z" or ±hh:mm), converted to UTC; nullopt when the text is not one.
std::optional<Timestamp> parse_timestamp(std::string_view text);

// The record's JSON object, all 25 keys in declaration order, absent values as null.
nlohmann::ordered_json record_json(const HistoryRecord& record);
nlohmann::ordered_json records_json(const std::vector<HistoryRecord>& records);

// The pretty text of a JSON array of records, built one record at a time: the text that
// json::to_pretty(records_json(records)) gives, without the whole document in memory at once.
class RecordArrayText {
 public:
  void add(const HistoryRecord& record);
  std::string finish() &&;

 private:
  std::string text_ = "[";
};

// A JSON array of records (objects or positional arrays), as the week files hold them.
Result<std::vector<HistoryRecord>> parse_records(std::string_view text);
// The same read straight from the text for an array of record objects in their plain form (the
// form the store writes): nullopt for any other text, which parse_records reads with the strict
// reader for its exact answer. What it reads, the strict reader reads the same.
std::optional<std::vector<HistoryRecord>> read_plain_records(std::string_view text);

// An empty `original_text` takes `text`; a polished record without its polished text takes
// `text` as that text.
void repair_record(HistoryRecord& record);

// Tells the pages that a stored record changed; nothing without an emitter.
void emit_history_record_updated(const std::shared_ptr<telemetry::EventEmitter>& emitter,
                                 const HistoryRecord& record);

// Readers for the strict JSON reader.
Result<HistoryRecord> decode_json(const json::Value& value, json::As<HistoryRecord>);
Result<InputMode> decode_json(const json::Value& value, json::As<InputMode>);
Result<SceneType> decode_json(const json::Value& value, json::As<SceneType>);

}  // namespace murmurpad::history

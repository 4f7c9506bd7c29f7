/*
 * Converts history records to and from their JSON form, and their times to and from RFC 3339 text.
 * Writing runs through `record_json`, which sets the keys in a fixed order; reading runs through
 * the `decode_json` overloads, which give each member a fallback and check the time twice, first
 * for its form and then for the range of years the history keeps. Repair is a separate step that
 * the reader does not take, so a decoded record holds what the text said. Nothing here keeps state
 * between calls.
 */
#include "history/history_record.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <string>

#include "json/writer.hpp"

namespace murmurpad::history {
namespace {

using std::chrono::nanoseconds;

// Both tables are indexed by the enum's numeric value when writing and passed to `decode_enum`
// when reading, so their order must follow the enum declarations. Changing one side alone would
// store a record under the wrong name.
constexpr std::array<std::string_view, 2> kInputModes{"transcription", "command"};
constexpr std::array<std::string_view, 5> kSceneTypes{"personal", "work", "coding", "email",
                                                      "other"};

// The timestamp member as the reader sees it.
struct StoredTime {
  // The default is the epoch, 1970-01-01T00:00:00Z, which serves as the fallback time of a record
  // and lies inside the history range.
  Timestamp time{};
};

// A separate wrapper type gives the stored time its own overload, so the range check applies to
// stored records while `parse_timestamp` stays usable for other times. The three failures (not a
// string, not a timestamp, out of range) each get their own message.
Result<StoredTime> decode_json(const json::Value& value, json::As<StoredTime>) {
  if (value.kind() != json::Value::Kind::kString) {
    return fail(value.invalid_type("an RFC 3339 formatted date and time string"));
  }
  std::optional<Timestamp> time = parse_timestamp(value.as_string());
  if (!time) return fail(value.error("input contains invalid characters"));
  if (!in_history_range(*time)) return fail(value.error(out_of_history_range_error(*time)));
  return StoredTime{*time};
}

// The Monday that starts week 1 of the ISO week-based year: the week that holds 4 January.
constexpr std::chrono::sys_days iso_year_start(int year) {
  // ISO weekdays run from 1 for Monday to 7 for Sunday, so the encoding less one is the number of
  // days back to Monday. For 1970, 4 January is a Sunday: 7 - 1 = 6 days back gives 1969-12-29.
  const std::chrono::sys_days fourth{std::chrono::year{year} / std::chrono::January / 4};
  return fourth - std::chrono::days{std::chrono::weekday{fourth}.iso_encoding() - 1};
}

// Reads `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
  // A successful read proves that the text reaches past these positions, which `parse_timestamp`
  // relies on before it indexes separators. Signs and blanks are refused, since only the
  // characters 0 to 9 pass.
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// An absent text becomes an explicit null, so its key stays in the object.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view input_mode_name(InputMode mode) {
  return kInputModes[static_cast<std::size_t>(mode)];
}

std::string_view scene_type_name(SceneType scene) {
  return kSceneTypes[static_cast<std::size_t>(scene)];
}

bool in_history_range(Timestamp time) {
  // The upper bound is the Monday that starts the year after the last one, so the final ISO week
  // of 2100 counts in full although it ends on 2101-01-02.
  return time >= iso_year_start(kFirstHistoryYear) && time < iso_year_start(kLastHistoryYear + 1);
}

std::string out_of_history_range_error(Timestamp time) {
  return "timestamp " + format_timestamp(time) + " lies outside the years " +
         std::to_string(kFirstHistoryYear) + " to " + std::to_string(kLastHistoryYear) +
         " that the history keeps";
}

std::string format_timestamp(Timestamp time) {
  // Rounding down rather than towards zero keeps the time of day non-negative before 1970: one
  // second before the epoch gives the day 1969-12-31 and the clock 23:59:59.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[64];
  int length = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()));
  std::string out(text, static_cast<std::size_t>(length));
  // The shortest of three widths that loses nothing is chosen. 120'000'000 ns divides by a million
  // and gives ".120"; 1'500'000 ns divides only by a thousand and gives ".001500"; 1'500 ns needs
  // all nine digits, ".000001500". A zero fraction writes no point at all.
  const long long fraction = clock.subseconds().count();
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      length = std::snprintf(text, sizeof text, ".%03lld", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      length = std::snprintf(text, sizeof text, ".%06lld", fraction / 1'000);
    } else {
      length = std::snprintf(text, sizeof text, ".%09lld", fraction);
    }
    out.append(text, static_cast<std::size_t>(length));
  }
  out += 'Z';
  return out;
}

// Reads the date and clock at fixed positions, then walks the optional fraction and the mandatory
// offset with `pos`.
std::optional<Timestamp> parse_timestamp(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.f+](Z|±hh:mm)
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The separators can be indexed without a length check only because the seconds were read above,
  // which proves at least 19 characters. This test must stay after the digit test.
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // A leap second (60) is refused, as is any other value out of range.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  // A time point counts nanoseconds from 1970: years outside 1678..2261 would overflow it, even
  // after an offset of up to a day.
  if (*year < 1678 || *year > 2261) return std::nullopt;
  std::size_t pos = 19;
  long long fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // The first fraction digit is worth 100'000'000 ns and each further one a tenth of that, so
    // ".12" adds 100'000'000 and 20'000'000. After nine digits the scale is 0, so further digits
    // are consumed but add nothing.
    long long scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A point must be followed by at least one digit.
    if (pos == start) return std::nullopt;
  }
  if (pos >= text.size()) return std::nullopt;
  int offset_minutes = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const auto off_h = digits(text, pos + 1, 2);
    const auto off_m = digits(text, pos + 4, 2);
    // Both digit reads succeeded by the time the colon is tested, so `pos + 3` lies inside the
    // text.
    if (!off_h || !off_m || text[pos + 3] != ':' || *off_h > 23 || *off_m > 59) {
      return std::nullopt;
    }
    // "+02:00" gives 120 and "-05:30" gives -330.
    offset_minutes = (*off_h * 60 + *off_m) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the offset makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  Timestamp time = std::chrono::sys_days{date} + std::chrono::hours{*hour} +
                   std::chrono::minutes{*minute} + std::chrono::seconds{*second} +
                   nanoseconds{fraction};
  // The text holds local time, which is UTC plus the offset, so the offset is subtracted:
  // 10:00+02:00 becomes 08:00 UTC and 10:00-05:30 becomes 15:30 UTC.
  return time - std::chrono::minutes{offset_minutes};
}

// The keys here and those in the `HistoryRecord` reader below must stay the same; a member renamed
// on one side only would be written under one name and looked up under another.
nlohmann::ordered_json record_json(const HistoryRecord& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = record.id;
  out["session_id"] = optional_text(record.session_id);
  out["timestamp"] = format_timestamp(record.timestamp);
  out["text"] = record.text;
  out["original_text"] = record.original_text;
  out["ai_polished_text"] = optional_text(record.ai_polished_text);
  out["rejected_polished_text"] = optional_text(record.rejected_polished_text);
  out["is_ai_polished"] = record.is_ai_polished;
  out["user_edit_before_text"] = optional_text(record.user_edit_before_text);
  out["user_edit_after_text"] = optional_text(record.user_edit_after_text);
  out["hotwords"] = record.hotwords;
  out["confusable_words"] = record.confusable_words;
  out["duration_ms"] = record.duration_ms;
  out["language"] = record.language;
  out["detected_language"] = optional_text(record.detected_language);
  out["model"] = record.model;
  out["provider_id"] = optional_text(record.provider_id);
  out["segments_count"] = record.segments_count;
  out["audio_path"] = optional_text(record.audio_path);
  out["style_id"] = optional_text(record.style_id);
  out["app_name"] = optional_text(record.app_name);
  out["window_title"] = optional_text(record.window_title);
  out["input_title"] = optional_text(record.input_title);
  out["input_mode"] = input_mode_name(record.input_mode);
  out["scene_type"] = scene_type_name(record.scene_type);
  return out;
}

nlohmann::ordered_json records_json(const std::vector<HistoryRecord>& records) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const HistoryRecord& record : records) out.push_back(record_json(record));
  return out;
}

void repair_record(HistoryRecord& record) {
  if (record.original_text.empty()) record.original_text = record.text;
  // Only an absent polished text is filled; an empty string counts as present and stays.
  if (record.is_ai_polished && !record.ai_polished_text) record.ai_polished_text = record.text;
}

void emit_history_record_updated(const std::shared_ptr<telemetry::EventEmitter>& emitter,
                                 const HistoryRecord& record) {
  if (!emitter) return;
  // Plain `nlohmann::json` sorts its keys, so the event carries the same members as the stored
  // form but not in declaration order.
  emitter->emit("history_record_updated", nlohmann::json(record_json(record)));
}

// Fallbacks match the defaults of a new `HistoryRecord`. An empty `original_text` is left empty
// here until `repair_record` is called.
Result<HistoryRecord> decode_json(const json::Value& value, json::As<HistoryRecord>) {
  json::Record r(value, "HistoryRecord");
  using OptionalText = std::optional<std::string>;
  using Texts = std::vector<std::string>;
  HistoryRecord record;
  record.id = r.field_or<std::string>("id", "");
  record.session_id = r.field_or<OptionalText>("session_id", std::nullopt);
  record.timestamp = r.field_or<StoredTime>("timestamp", StoredTime{}).time;
  record.text = r.field_or<std::string>("text", "");
  record.original_text = r.field_or<std::string>("original_text", "");
  record.ai_polished_text = r.field_or<OptionalText>("ai_polished_text", std::nullopt);
  record.rejected_polished_text = r.field_or<OptionalText>("rejected_polished_text", std::nullopt);
  record.is_ai_polished = r.field_or<bool>("is_ai_polished", false);
  record.user_edit_before_text = r.field_or<OptionalText>("user_edit_before_text", std::nullopt);
  record.user_edit_after_text = r.field_or<OptionalText>("user_edit_after_text", std::nullopt);
  record.hotwords = r.field_or<Texts>("hotwords", {});
  record.confusable_words = r.field_or<Texts>("confusable_words", {});
  record.duration_ms = r.field_or<std::uint64_t>("duration_ms", 0);
  record.language = r.field_or<std::string>("language", "");
  record.detected_language = r.field_or<OptionalText>("detected_language", std::nullopt);
  record.model = r.field_or<std::string>("model", "");
  record.provider_id = r.field_or<OptionalText>("provider_id", std::nullopt);
  record.segments_count = r.field_or<std::uint64_t>("segments_count", 0);
  record.audio_path = r.field_or<OptionalText>("audio_path", std::nullopt);
  record.style_id = r.field_or<OptionalText>("style_id", std::nullopt);
  record.app_name = r.field_or<OptionalText>("app_name", std::nullopt);
  record.window_title = r.field_or<OptionalText>("window_title", std::nullopt);
  record.input_title = r.field_or<OptionalText>("input_title", std::nullopt);
  record.input_mode = r.field_or<InputMode>("input_mode", InputMode::Transcription);
  record.scene_type = r.field_or<SceneType>("scene_type", SceneType::Other);
  return r.finish(std::move(record));
}

Result<InputMode> decode_json(const json::Value& value, json::As<InputMode>) {
  return json::decode_enum<InputMode>(value, kInputModes);
}

Result<SceneType> decode_json(const json::Value& value, json::As<SceneType>) {
  return json::decode_enum<SceneType>(value, kSceneTypes);
}

}  // namespace murmurpad::history

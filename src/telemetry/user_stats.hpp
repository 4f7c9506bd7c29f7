// UserStats: the usage statistics of the local user, kept whole in "user_stats.json".
//
// File form: one JSON object, keys in the member order below, pretty-printed (two spaces, no line
// break at the end). Instants are RFC 3339 in UTC with the suffix "Z" and 0, 3, 6 or 9 digits of
// the second; any RFC 3339 offset is accepted and converted to UTC. Floats are single precision
// written in their shortest form ("0.0", "12.5"). Unknown keys are skipped at every level; a
// repeated key of a record, a missing required key, a value of the wrong kind or outside its
// integer range, and trailing text refuse the whole file with the reader's positioned message.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"
#include "telemetry/stats_time.hpp"

namespace murmurpad::telemetry {

struct DailyUsage {
  // When the day's entry was created; the entry belongs to this instant's UTC day.
  Timestamp date{};
  std::uint64_t characters_count = 0;
  std::uint64_t recordings_count = 0;

  bool operator==(const DailyUsage&) const = default;
};

struct LanguageSpecificStats {
  std::uint64_t total_characters = 0;
  std::uint64_t total_recordings = 0;
  float average_cpm = 0;
  float total_minutes_saved = 0;

  bool operator==(const LanguageSpecificStats&) const = default;
};

// Every member may be absent from the file and then takes the value below.
struct AchievementState {
  std::vector<std::string> completed_ids{};  // in unlock order
  std::vector<std::string> pending_notifications{};
  std::map<std::string, std::string> completed_details{};  // id -> detail text
  std::optional<Timestamp> last_unlocked_at{};
  std::optional<Timestamp> last_viewed_at{};
  std::vector<std::string> last_viewed_ids{};

  bool operator==(const AchievementState&) const = default;
};

// The three counters are required inside the object; the rest read null when absent.
struct ShareStats {
  std::uint32_t total_shares = 0;
  std::uint32_t daily_shares = 0;
  std::uint32_t weekly_shares = 0;
  std::optional<Timestamp> last_counted_at{};
  std::optional<Date> last_daily_reset{};
  std::optional<std::int32_t> last_week_year{};
  std::optional<std::uint32_t> last_week_number{};

  bool operator==(const ShareStats&) const = default;
};

// A default-constructed record is the new record: what applies while nothing is stored.
struct UserStats {
  std::uint64_t total_characters = 0;
  std::uint64_t total_recordings = 0;
  Timestamp first_use_date = kEpoch;
  Timestamp last_use_date = kEpoch;
  std::uint32_t daily_streak = 0;
  std::uint32_t daily_streak_days = 0;
  std::uint32_t weekly_streak = 0;
  std::optional<Timestamp> weekly_streak_start{};
  float average_cpm = 0;
  float total_minutes_saved = 0;
  std::vector<DailyUsage> daily_usage{};                          // at most 30 days
  std::map<std::string, LanguageSpecificStats> language_stats{};  // by language code
  std::optional<std::string> last_detected_language{};
  AchievementState achievements{};  // optional in the file
  ShareStats share_stats{};         // optional in the file

  bool operator==(const UserStats&) const = default;
};

nlohmann::ordered_json user_stats_to_json(const UserStats& stats);
// The file's form.
std::string user_stats_to_pretty(const UserStats& stats);
// The whole text as one record, or the reader's message ("missing field `total_recordings` at
// line 3 column 1").
Result<UserStats> parse_user_stats(std::string_view text);

Result<UserStats> decode_json(const json::Value& value, json::As<UserStats>);
Result<DailyUsage> decode_json(const json::Value& value, json::As<DailyUsage>);
Result<LanguageSpecificStats> decode_json(const json::Value& value,
                                          json::As<LanguageSpecificStats>);
Result<AchievementState> decode_json(const json::Value& value, json::As<AchievementState>);
Result<ShareStats> decode_json(const json::Value& value, json::As<ShareStats>);

}  // namespace murmurpad::telemetry

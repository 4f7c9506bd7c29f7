/*
 * Turns a UserStats record into ordered JSON and reads it back. Writing starts in
 * user_stats_to_json, which builds the nested lists and objects through the small helpers above
 * it; the text form is that same tree, pretty-printed. Reading starts in parse_user_stats, and
 * each decode_json overload handles one record type, with UserStats asking for the nested ones as
 * fields. The two halves share nothing but the key names, so a key added or renamed on one side
 * needs the same change on the other.
 */
#include "telemetry/user_stats.hpp"

#include <cmath>

#include "json/writer.hpp"

namespace murmurpad::telemetry {
namespace {

using Json = nlohmann::ordered_json;

// Rates and averages are computed; one that came out as NaN (0/0) is stored as 0 so the file stays
// readable (an infinity is stored as the largest float by single_precision).
Json float_json(float value) {
  return json::single_precision(std::isnan(value) ? 0.0f : value);
}

// An empty instant becomes null rather than a left-out key, so the written object has the same
// keys whatever the record holds.
Json optional_json(const std::optional<Timestamp>& instant) {
  return instant ? Json(format_timestamp(*instant)) : Json(nullptr);
}

Json ids_json(const std::vector<std::string>& ids) {
  // Matters for an empty list: a default Json is null, so without this start an empty list would
  // be written as null instead of []. Order and duplicates are kept as they stand.
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  return list;
}

Json daily_usage_json(const DailyUsage& day) {
  Json out = Json::object();
  // The full instant is written and not just the day, so the time at which the entry was created
  // is in the file too.
  out["date"] = format_timestamp(day.date);
  out["characters_count"] = day.characters_count;
  out["recordings_count"] = day.recordings_count;
  return out;
}

Json language_json(const LanguageSpecificStats& language) {
  Json out = Json::object();
  out["total_characters"] = language.total_characters;
  out["total_recordings"] = language.total_recordings;
  out["average_cpm"] = float_json(language.average_cpm);
  out["total_minutes_saved"] = float_json(language.total_minutes_saved);
  return out;
}

Json achievements_json(const AchievementState& state) {
  // Starts as an object so that an empty map gives {} and not null. std::map iterates by key, so
  // the details come out sorted by id, while completed_ids keeps the order of its vector.
  Json details = Json::object();
  for (const auto& [id, detail] : state.completed_details) details[id] = detail;
  Json out = Json::object();
  out["completed_ids"] = ids_json(state.completed_ids);
  out["pending_notifications"] = ids_json(state.pending_notifications);
  out["completed_details"] = std::move(details);
  out["last_unlocked_at"] = optional_json(state.last_unlocked_at);
  out["last_viewed_at"] = optional_json(state.last_viewed_at);
  out["last_viewed_ids"] = ids_json(state.last_viewed_ids);
  return out;
}

Json share_json(const ShareStats& shares) {
  Json out = Json::object();
  out["total_shares"] = shares.total_shares;
  out["daily_shares"] = shares.daily_shares;
  out["weekly_shares"] = shares.weekly_shares;
  out["last_counted_at"] = optional_json(shares.last_counted_at);
  // A calendar date without a time, unlike last_counted_at, hence format_date here and not
  // optional_json.
  out["last_daily_reset"] =
      shares.last_daily_reset ? Json(format_date(*shares.last_daily_reset)) : Json(nullptr);
  // The test asks whether a value is present, not whether it is zero: a held 0 is written as 0.
  // Both arms are wrapped in Json because a number and nullptr have no common type for the
  // conditional.
  out["last_week_year"] = shares.last_week_year ? Json(*shares.last_week_year) : Json(nullptr);
  out["last_week_number"] =
      shares.last_week_number ? Json(*shares.last_week_number) : Json(nullptr);
  return out;
}

}  // namespace

nlohmann::ordered_json user_stats_to_json(const UserStats& stats) {
  // The days are written in full and in the vector's order. The limit of 30 is not applied here,
  // so whoever fills daily_usage has to keep it.
  Json days = Json::array();
  for (const auto& day : stats.daily_usage) days.push_back(daily_usage_json(day));
  Json languages = Json::object();
  for (const auto& [code, language] : stats.language_stats)
    languages[code] = language_json(language);

  // ordered_json keeps keys in the order of their first assignment, so the sequence of lines below
  // is the sequence in the file, and moving a line moves its key.
  Json out = Json::object();
  out["total_characters"] = stats.total_characters;
  out["total_recordings"] = stats.total_recordings;
  // The two use dates are not optional: a record that was never used writes the instant kEpoch
  // here, not null.
  out["first_use_date"] = format_timestamp(stats.first_use_date);
  out["last_use_date"] = format_timestamp(stats.last_use_date);
  out["daily_streak"] = stats.daily_streak;
  out["daily_streak_days"] = stats.daily_streak_days;
  out["weekly_streak"] = stats.weekly_streak;
  out["weekly_streak_start"] = optional_json(stats.weekly_streak_start);
  out["average_cpm"] = float_json(stats.average_cpm);
  out["total_minutes_saved"] = float_json(stats.total_minutes_saved);
  out["daily_usage"] = std::move(days);
  out["language_stats"] = std::move(languages);
  out["last_detected_language"] =
      stats.last_detected_language ? Json(*stats.last_detected_language) : Json(nullptr);
  // Both nested objects are written even when they hold only defaults, although the reader accepts
  // a file without them.
  out["achievements"] = achievements_json(stats.achievements);
  out["share_stats"] = share_json(stats.share_stats);
  return out;
}

std::string user_stats_to_pretty(const UserStats& stats) {
  return json::to_pretty(user_stats_to_json(stats));
}

Result<UserStats> parse_user_stats(std::string_view text) {
  return json::decode<UserStats>(text);
}

// The unnamed json::As parameter only selects the overload, since functions cannot differ by
// return type alone. The field calls return plain values and the Result comes from r.finish, so
// the record has to pass through it before it is used.
Result<UserStats> decode_json(const json::Value& value, json::As<UserStats>) {
  json::Record r(value, "UserStats");
  // Designated initialisers must follow the member order of the struct, and a braced list is
  // evaluated left to right, so the keys are asked for in that order. A member added to UserStats
  // but not here would take its default without an error.
  UserStats stats{
      .total_characters = r.field<std::uint64_t>("total_characters"),
      .total_recordings = r.field<std::uint64_t>("total_recordings"),
      .first_use_date = r.field<Timestamp>("first_use_date"),
      .last_use_date = r.field<Timestamp>("last_use_date"),
      .daily_streak = r.field<std::uint32_t>("daily_streak"),
      .daily_streak_days = r.field<std::uint32_t>("daily_streak_days"),
      .weekly_streak = r.field<std::uint32_t>("weekly_streak"),
      .weekly_streak_start = r.optional_field<Timestamp>("weekly_streak_start"),
      .average_cpm = r.field<float>("average_cpm"),
      .total_minutes_saved = r.field<float>("total_minutes_saved"),
      .daily_usage = r.field<std::vector<DailyUsage>>("daily_usage"),
      .language_stats = r.field<std::map<std::string, LanguageSpecificStats>>("language_stats"),
      .last_detected_language = r.optional_field<std::string>("last_detected_language"),
      .achievements = r.field_or<AchievementState>("achievements", AchievementState{}),
      .share_stats = r.field_or<ShareStats>("share_stats", ShareStats{}),
  };
  return r.finish(std::move(stats));
}

// The offset of the date decides the day: "2024-01-01T01:00:00+02:00" reads as
// 2023-12-31T23:00:00Z, so that entry belongs to 31 December.
Result<DailyUsage> decode_json(const json::Value& value, json::As<DailyUsage>) {
  json::Record r(value, "DailyUsage");
  DailyUsage day{
      .date = r.field<Timestamp>("date"),
      .characters_count = r.field<std::uint64_t>("characters_count"),
      .recordings_count = r.field<std::uint64_t>("recordings_count"),
  };
  return r.finish(std::move(day));
}

Result<LanguageSpecificStats> decode_json(const json::Value& value,
                                          json::As<LanguageSpecificStats>) {
  json::Record r(value, "LanguageSpecificStats");
  // All four keys are required in each language's entry. An average that was NaN when saved reads
  // back as 0.
  LanguageSpecificStats language{
      .total_characters = r.field<std::uint64_t>("total_characters"),
      .total_recordings = r.field<std::uint64_t>("total_recordings"),
      .average_cpm = r.field<float>("average_cpm"),
      .total_minutes_saved = r.field<float>("total_minutes_saved"),
  };
  return r.finish(std::move(language));
}

Result<AchievementState> decode_json(const json::Value& value, json::As<AchievementState>) {
  json::Record r(value, "AchievementState");
  using Ids = std::vector<std::string>;
  // No key is required here, so the object {} decodes to the same value as a default
  // AchievementState. The {} fallbacks stand for an empty list or map.
  AchievementState state{
      .completed_ids = r.field_or<Ids>("completed_ids", {}),
      .pending_notifications = r.field_or<Ids>("pending_notifications", {}),
      .completed_details = r.field_or<std::map<std::string, std::string>>("completed_details", {}),
      .last_unlocked_at = r.optional_field<Timestamp>("last_unlocked_at"),
      .last_viewed_at = r.optional_field<Timestamp>("last_viewed_at"),
      .last_viewed_ids = r.field_or<Ids>("last_viewed_ids", {}),
  };
  return r.finish(std::move(state));
}

Result<ShareStats> decode_json(const json::Value& value, json::As<ShareStats>) {
  json::Record r(value, "ShareStats");
  // Leaving out share_stats altogether is accepted by the UserStats decoder, but a share_stats
  // that is present as {} lacks total_shares and so fails the whole file.
  ShareStats shares{
      .total_shares = r.field<std::uint32_t>("total_shares"),
      .daily_shares = r.field<std::uint32_t>("daily_shares"),
      .weekly_shares = r.field<std::uint32_t>("weekly_shares"),
      .last_counted_at = r.optional_field<Timestamp>("last_counted_at"),
      .last_daily_reset = r.optional_field<Date>("last_daily_reset"),
      .last_week_year = r.optional_field<std::int32_t>("last_week_year"),
      .last_week_number = r.optional_field<std::uint32_t>("last_week_number"),
  };
  return r.finish(std::move(shares));
}

}  // namespace murmurpad::telemetry

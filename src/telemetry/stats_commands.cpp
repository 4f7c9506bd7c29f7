/*
 * Answers the front end's questions about the usage record and notes the language last detected.
 * The summary computes its figures from a published snapshot, while the full export and the
 * language note work on the live record under its lock and fail when they cannot get it. In
 * automatic mode the summary first reads the last detected language, which takes that lock
 * briefly. The user name comes from the system's account database and touches no statistics.
 */
#include "telemetry/stats_commands.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "json/writer.hpp"
#include "telemetry/stats_sharing.hpp"
#include "telemetry/stats_update.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

// The switch has no default, so compilers can warn when a medal is added without a name; the last
// return covers values outside the enumeration.
std::string_view medal_name(AchievementMedal medal) {
  switch (medal) {
    case AchievementMedal::Gold:
      return "gold";
    case AchievementMedal::Silver:
      return "silver";
    case AchievementMedal::Bronze:
      return "bronze";
  }
  return "bronze";
}

}  // namespace

asio::awaitable<std::string> get_auto_mode_language(UserStatsStore& store) {
  auto lock = co_await store.lock_user_stats("get_auto_mode_language");
  if (lock && (*lock)->last_detected_language) co_return *(*lock)->last_detected_language;
  co_return "en";
}

asio::awaitable<nlohmann::ordered_json> get_user_stats_summary(
    UserStatsStore& store, std::optional<std::string> language) {
  const bool automatic = language && *language == "auto";
  if (automatic) language = co_await get_auto_mode_language(store);
  // Holding the shared pointer keeps this snapshot alive across the wait below, even if a newer
  // one is published meanwhile; stats refers into it.
  std::shared_ptr<const UserStats> published = store.published_stats();
  static const UserStats kNewRecord;
  const UserStats& stats = published ? *published : kNewRecord;
  const AchievementDefinitions definitions = co_await store.definitions();

  std::string key = "global";
  std::uint64_t characters = stats.total_characters;
  float average = stats.average_cpm;
  if (language) {
    // An explicit language is shortened, so "de-DE" looks up "de"; the detected one is used as
    // stored. A language without an entry yields zeros, while streaks, medals and minutes saved
    // still describe the whole record.
    key = automatic ? *language : language_prefix(*language);
    const auto entry = stats.language_stats.find(key);
    characters = entry != stats.language_stats.end() ? entry->second.total_characters : 0;
    average = entry != stats.language_stats.end() ? entry->second.average_cpm : 0;
  }

  // The pointers lead into the definitions held above. Ids are compared without regard to ASCII
  // case; of two that differ only in case, the later definition wins.
  std::map<std::string, const AchievementDefinition*> by_folded_id;
  if (definitions) {
    for (const auto& definition : *definitions) {
      by_folded_id[unicode::ascii_lower(definition.id)] = &definition;
    }
  }
  std::map<AchievementMedal, std::uint32_t> medals;
  nlohmann::ordered_json completed = nlohmann::ordered_json::array();
  for (const std::string& id : stats.achievements.completed_ids) {
    const auto found = by_folded_id.find(unicode::ascii_lower(id));
    if (found != by_folded_id.end()) {
      ++medals[found->second->medal];
      completed.push_back({{"id", id},
                           {"medal", medal_name(found->second->medal)},
                           {"detail", achievement_detail_text(*found->second)}});
    } else {
      // An id that no definition knows still counts, as bronze, with the text stored in the record
      // or a general one.
      ++medals[AchievementMedal::Bronze];
      const auto detail = stats.achievements.completed_details.find(id);
      completed.push_back({{"id", id},
                           {"medal", "bronze"},
                           {"detail", detail != stats.achievements.completed_details.end()
                                          ? detail->second
                                          : std::string("Achievement unlocked")}});
    }
  }
  // Compares the average with the typing speed of the language, to one decimal: 400 in German
  // gives 400 / 180 = 2.22, hence 2.2. The key "global" shortens to "gl", which typing_speed does
  // not list, so the whole record is measured against 160.
  const float multiplier =
      average > 0 ? std::round(average / typing_speed(key.substr(0, 2)) * 10.0F) / 10.0F : 0.0F;

  nlohmann::ordered_json summary;
  summary["total_characters"] = characters;
  summary["weekly_streak"] = stats.weekly_streak;
  summary["daily_streak_days"] = stats.daily_streak_days;
  summary["average_cpm"] = json::single_precision(average);
  summary["speed_multiplier"] = json::single_precision(multiplier);
  summary["meme_captions_equivalent"] = characters / 10;
  summary["gold_medals"] = medals[AchievementMedal::Gold];
  summary["silver_medals"] = medals[AchievementMedal::Silver];
  summary["bronze_medals"] = medals[AchievementMedal::Bronze];
  summary["completed_achievements"] = std::move(completed);
  summary["share_stats"] = share_counters_json(stats.share_stats);
  summary["total_recordings"] = stats.total_recordings;
  summary["total_minutes_saved"] = json::single_precision(stats.total_minutes_saved);
  co_return summary;
}

asio::awaitable<Result<std::string>> get_full_user_stats(UserStatsStore& store) {
  auto lock = co_await store.lock_user_stats("get_stats");
  if (!lock) co_return fail(lock.error());
  // Copied under the lock and serialised after its release, so other users of the record do not
  // wait for the JSON.
  const UserStats copy = **lock;
  lock->unlock();
  co_return user_stats_to_json(copy).dump();
}

asio::awaitable<Result<>> update_last_detected_language(UserStatsStore& store,
                                                        std::string language) {
  if (unicode::trim(language).empty()) {
    co_return fail(std::string("Language parameter cannot be empty"));
  }
  // "auto" is a mode, not a language: stored, it would be shortened to "au" and later taken for
  // the detected language.
  if (language == "auto") co_return Result<>();
  auto lock = co_await store.lock_user_stats("update_last_detected_language");
  if (!lock) co_return fail(lock.error());
  (*lock)->last_detected_language = language_prefix(language);
  co_return Result<>();
}

Result<nlohmann::ordered_json> get_user_name() {
  const std::string prefix = "Failed to get system username: ";
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  // The call returns its error number directly instead of setting errno, and the strings of the
  // entry live in buffer. An unknown user is no error: the result is 0 and found stays null.
  const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return fail(prefix + std::strerror(error));
  if (found == nullptr) return fail(prefix + "Null record");
  const std::string name = found->pw_name != nullptr ? found->pw_name : "";
  if (name.empty()) return fail(prefix + "Empty record");
  // Checked here because nlohmann::json by default throws when it serialises a string that is not
  // valid UTF-8.
  if (!unicode::is_valid_utf8(name)) return fail(prefix + "invalid utf-8 sequence");
  nlohmann::ordered_json answer;
  answer["name"] = name;
  return answer;
}

}  // namespace murmurpad::telemetry

// The achievement definitions: 21 built in, and the optional "achievements.toml" in the
// statistics directory, which may replace built-in definitions, add new ones, and let an entry
// take its texts (and, for language achievements, its prefixes) from another ("alias"). Any
// problem with the file is logged and the built-in set is used: callers always get a list.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"
#include "telemetry/achievement_definition.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::telemetry {

inline constexpr std::string_view kAchievementConfigLogTarget =
    "murmurpad_speech_telemetry::achievement_config";
inline constexpr std::string_view kAchievementsFileName = "achievements.toml";

// One "[[achievements]]" entry of the file before resolution.
struct RawAchievement {
  std::string id;
  AchievementKind kind = AchievementKind::TotalCharacters;
  std::uint64_t threshold = 0;
  AchievementMedal medal = AchievementMedal::Bronze;
  std::optional<std::string> name;
  std::optional<std::string> unit;
  std::vector<std::string> prefixes;
  std::optional<std::string> alias;
};

// The kind's name in messages: "TotalCharacters", "ShareTotal", "LangCharacters".
std::string_view achievement_kind_name(AchievementKind kind);

std::vector<AchievementDefinition> default_achievement_definitions();

// The entries in file order, or "Invalid TOML: <reader's message>".
Result<std::vector<RawAchievement>> parse_achievement_overrides(std::string_view text);

// "Duplicate achievement id: <id>" for the first entry whose folded id was already seen.
std::optional<std::string> find_duplicate_achievement_id(const std::vector<RawAchievement>& entries);

// The defaults with the resolved entries in place of the defaults of the same folded id, new ids
// appended in file order; or the first problem met.
Result<std::vector<AchievementDefinition>> merge_achievement_overrides(
    const std::vector<AchievementDefinition>& defaults, const std::vector<RawAchievement>& entries);

// The cached list, else the built-in list merged with the store's "achievements.toml" (the
// built-in list alone when there is no file or it is refused), cached in the store.
asio::awaitable<AchievementDefinitions> load_achievement_definitions(UserStatsStore& store);

}  // namespace murmurpad::telemetry

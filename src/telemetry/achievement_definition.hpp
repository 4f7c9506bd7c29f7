// An achievement: a threshold on one usage figure. Reaching it unlocks the achievement, which then
// carries its medal and a detail text built from its label, threshold and unit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/user_stats.hpp"

namespace murmurpad::telemetry {

// The figure an achievement measures.
enum class AchievementKind {
  TotalCharacters,  // "total_characters" of the record
  ShareTotal,       // shares counted in all
  LangCharacters,   // characters of the languages whose code starts with one of the prefixes
};

enum class AchievementMedal { Gold, Silver, Bronze };

struct AchievementDefinition {
  // Compared everywhere with ASCII letters folded to lower case.
  std::string id;
  AchievementKind kind = AchievementKind::TotalCharacters;
  std::uint64_t threshold = 0;
  AchievementMedal medal = AchievementMedal::Bronze;
  // Lower-case language-code prefixes; used only by LangCharacters.
  std::vector<std::string> prefixes{};
  std::optional<std::string> name{};  // the label of the detail text
  std::optional<std::string> unit{};  // the unit of the detail text

  bool operator==(const AchievementDefinition&) const = default;
};

// Shared and immutable once built.
using AchievementDefinitions = std::shared_ptr<const std::vector<AchievementDefinition>>;

// Whether the record's figure for the definition has reached its threshold. A language entry
// counts once however many prefixes its code (ASCII-folded) starts with.
bool is_achievement_reached(const AchievementDefinition& definition, const UserStats& stats);

// Label, threshold with thousands commas, and unit, each trimmed and joined by one blank:
// "累计字符达到 180,000 字". Without a name or unit the kind's own ("累计分享"/"次" for shares,
// "累计字符"/"字" otherwise) stand in.
std::string achievement_detail_text(const AchievementDefinition& definition);

}  // namespace murmurpad::telemetry

/*
 * Checks when an achievement counts as reached and how its goal is worded for display. The
 * statistics records are filled by hand and passed with a definition to is_achievement_reached, so
 * no store, file or clock is involved. The wording needs the definition alone.
 */
#include "telemetry/achievement_definition.hpp"

#include <gtest/gtest.h>

namespace murmurpad::telemetry {
namespace {

// Only the per-language figures are set. The record's overall total stays at its default, so a
// language goal cannot be met through it by accident.
UserStats with_languages(std::initializer_list<std::pair<std::string, std::uint64_t>> languages) {
  UserStats stats;
  for (const auto& [code, characters] : languages) {
    stats.language_stats[code].total_characters = characters;
  }
  return stats;
}

TEST(AchievementDefinition, LanguageCharactersCountEachMatchingLanguageOnce) {
  const AchievementDefinition chinese{.id = "zh_goal",
                                      .kind = AchievementKind::LangCharacters,
                                      .threshold = 600,
                                      .prefixes = {"zh", "zh-c"}};
  // "zh-CN" matches both prefixes but counts once: 100 + 200 + 300 = 600.
  EXPECT_TRUE(is_achievement_reached(
      chinese, with_languages({{"zh", 100}, {"zh-CN", 200}, {"ZH-TW", 300}, {"en", 5000}})));
  // 100 + 200 + 299 = 599, one short of the goal; the 5000 Japanese characters do not help.
  EXPECT_FALSE(is_achievement_reached(
      chinese, with_languages({{"zh", 100}, {"zh-CN", 200}, {"ZH-TW", 299}, {"ja", 5000}})));
}

TEST(AchievementDefinition, TotalsAndSharesCompareAtTheThreshold) {
  UserStats stats;
  stats.total_characters = 179999;
  stats.share_stats.total_shares = 5;
  const AchievementDefinition characters{
      .id = "c", .kind = AchievementKind::TotalCharacters, .threshold = 180000};
  const AchievementDefinition shares{
      .id = "s", .kind = AchievementKind::ShareTotal, .threshold = 5};
  EXPECT_FALSE(is_achievement_reached(characters, stats));
  EXPECT_TRUE(is_achievement_reached(shares, stats));
  // Meeting the threshold exactly is enough: 179,999 fails and 180,000 passes.
  stats.total_characters = 180000;
  EXPECT_TRUE(is_achievement_reached(characters, stats));
}

TEST(AchievementDefinition, DetailTextJoinsLabelGroupedThresholdAndUnit) {
  struct Case {
    AchievementDefinition definition;
    std::string text;
  };
  // A missing name or unit is filled in according to the kind, while one that is set but empty
  // stays empty and leaves no stray space. Both are trimmed, and grouping starts at four digits:
  // 999, then 1,000.
  const Case cases[] = {
      {{.id = "a", .threshold = 180000, .name = "累计字符达到", .unit = "字"},
       "累计字符达到 180,000 字"},
      {{.id = "b", .kind = AchievementKind::ShareTotal, .threshold = 40}, "累计分享 40 次"},
      {{.id = "c", .kind = AchievementKind::LangCharacters, .threshold = 1500000},
       "累计字符 1,500,000 字"},
      {{.id = "d", .threshold = 999, .name = "  goal\n", .unit = ""}, "goal 999"},
      {{.id = "e", .threshold = 1000, .name = "", .unit = " words "}, "1,000 words"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(achievement_detail_text(c.definition), c.text) << c.definition.id;
  }
}

}  // namespace
}  // namespace murmurpad::telemetry

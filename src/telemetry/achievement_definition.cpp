/*
 * Tests a usage record against an achievement's threshold and builds the achievement's detail
 * text. The test picks one figure by kind; the language kind alone has to compute its figure, by
 * summing the record's per-language entries. Nothing here keeps state or changes the record.
 */
#include "telemetry/achievement_definition.hpp"

#include "unicode/text.hpp"

namespace murmurpad::telemetry {
namespace {

std::uint64_t language_characters(const std::vector<std::string>& prefixes,
                                  const UserStats& stats) {
  std::uint64_t total = 0;
  for (const auto& [code, language] : stats.language_stats) {
    // Folding applies to the code alone, so a prefix containing an upper-case letter never
    // matches.
    const std::string folded = unicode::ascii_lower(code);
    for (const auto& prefix : prefixes) {
      if (folded.starts_with(prefix)) {
        total += language.total_characters;
        // With prefixes "zh" and "zh-cn", the code "zh-CN" matches both; stopping at the first
        // keeps its characters from being added twice.
        break;
      }
    }
  }
  return total;
}

std::string with_thousands_commas(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 180000 gets one at i = 3,
    // giving "180,000".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

bool is_achievement_reached(const AchievementDefinition& definition, const UserStats& stats) {
  switch (definition.kind) {
    case AchievementKind::TotalCharacters:
      return stats.total_characters >= definition.threshold;
    case AchievementKind::ShareTotal:
      return std::uint64_t{stats.share_stats.total_shares} >= definition.threshold;
    case AchievementKind::LangCharacters:
      return language_characters(definition.prefixes, stats) >= definition.threshold;
  }
  return false;
}

std::string achievement_detail_text(const AchievementDefinition& definition) {
  const bool shares = definition.kind == AchievementKind::ShareTotal;
  const std::string label = definition.name.value_or(shares ? "累计分享" : "累计字符");
  const std::string unit = definition.unit.value_or(shares ? "次" : "字");
  const std::string text = std::string(unicode::trim(label)) + " " +
                           with_thousands_commas(definition.threshold) + " " +
                           std::string(unicode::trim(unit));
  // A blank label or unit leaves a joining blank at that end, which this trim removes.
  return std::string(unicode::trim(text));
}

}  // namespace murmurpad::telemetry

#include "telemetry/achievement_reconciliation.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "unicode/text.hpp"

namespace murmurpad::telemetry {
namespace {

bool contains_folded(const std::vector<std::string>& ids, const std::string& id) {
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::string& entry) { return unicode::ascii_iequals(entry, id); });
}

void remove_folded_duplicates(std::vector<std::string>& ids) {
  std::set<std::string> seen;
  std::erase_if(
      ids, [&](const std::string& id) { return !seen.insert(unicode::ascii_lower(id)).second; });
}

}  // namespace

bool reconcile_achievements(UserStats& stats, const std::vector<AchievementDefinition>& definitions,
                            Timestamp now) {
  AchievementState& state = stats.achievements;
  // A later definition with the same folded id replaces an earlier one.
  std::map<std::string, const AchievementDefinition*> by_folded_id;
  for (const auto& definition : definitions) {
    by_folded_id[unicode::ascii_lower(definition.id)] = &definition;
  }

  bool newly_unlocked = false;
  for (const auto& definition : definitions) {
    if (!is_achievement_reached(definition, stats)) continue;
    state.completed_details[definition.id] = achievement_detail_text(definition);
    if (!contains_folded(state.completed_ids, definition.id)) {
      state.completed_ids.push_back(definition.id);
      newly_unlocked = true;
    }
    if (!contains_folded(state.pending_notifications, definition.id) &&
        !contains_folded(state.last_viewed_ids, definition.id)) {
      state.pending_notifications.push_back(definition.id);
    }
  }

  for (const auto& id : state.completed_ids) {
    const auto found = by_folded_id.find(unicode::ascii_lower(id));
    if (found != by_folded_id.end()) {
      state.completed_details[id] = achievement_detail_text(*found->second);
    }
  }

  std::erase_if(state.pending_notifications,
                [&](const std::string& id) { return !contains_folded(state.completed_ids, id); });
  remove_folded_duplicates(state.completed_ids);
  remove_folded_duplicates(state.pending_notifications);

  if (newly_unlocked) state.last_unlocked_at = now;
  return newly_unlocked;
}

}  // namespace murmurpad::telemetry

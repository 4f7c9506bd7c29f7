/*
 * Keeps a record's completed, pending and viewed ids in step with the definitions its figures have
 * reached. Both entry points first complete the reached definitions, then tidy the lists, and set
 * the unlock time only if an id was new. Completion is permanent here: an id stays completed even
 * if its threshold is later raised above the figure.
 */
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

// Completes every reached definition; answers the ids completed now.
std::vector<std::string> complete_reached(AchievementState& state,
                                          const std::vector<AchievementDefinition>& definitions,
                                          const UserStats& stats) {
  std::vector<std::string> completed;
  for (const auto& definition : definitions) {
    if (!is_achievement_reached(definition, stats)) continue;
    // Written on every evaluation, not just the first, so a changed label, unit or threshold
    // reaches the text of an achievement completed long ago.
    state.completed_details[definition.id] = achievement_detail_text(definition);
    // Ids added earlier in this loop count too: of two reached definitions "a" and "A", only the
    // first is reported.
    if (!contains_folded(state.completed_ids, definition.id)) {
      state.completed_ids.push_back(definition.id);
      completed.push_back(definition.id);
    }
    // Checked apart from the completion above, so an id completed earlier but neither pending nor
    // viewed becomes pending again, though it is not reported as new.
    if (!contains_folded(state.pending_notifications, definition.id) &&
        !contains_folded(state.last_viewed_ids, definition.id)) {
      state.pending_notifications.push_back(definition.id);
    }
  }
  return completed;
}

void tidy_lists(AchievementState& state) {
  std::erase_if(state.pending_notifications,
                [&](const std::string& id) { return !contains_folded(state.completed_ids, id); });
  dedupe_achievement_ids(state.completed_ids);
  dedupe_achievement_ids(state.pending_notifications);
}

}  // namespace

void dedupe_achievement_ids(std::vector<std::string>& ids) {
  std::set<std::string> seen;
  // The insertion fails for a folded id already in the set, which marks the entry for removal:
  // "First", "second", "FIRST" becomes "First", "second".
  std::erase_if(
      ids, [&](const std::string& id) { return !seen.insert(unicode::ascii_lower(id)).second; });
}

std::vector<std::string> collect_newly_unlocked_achievements(
    const std::vector<AchievementDefinition>& definitions, UserStats& stats, Timestamp now) {
  AchievementState& state = stats.achievements;
  std::vector<std::string> completed = complete_reached(state, definitions, stats);
  tidy_lists(state);
  if (!completed.empty()) state.last_unlocked_at = now;
  return completed;
}

bool reconcile_achievements(UserStats& stats, const std::vector<AchievementDefinition>& definitions,
                            Timestamp now) {
  AchievementState& state = stats.achievements;
  const bool newly_unlocked = !complete_reached(state, definitions, stats).empty();

  // A later definition with the same folded id replaces an earlier one.
  std::map<std::string, const AchievementDefinition*> by_folded_id;
  for (const auto& definition : definitions) {
    // The pointers refer into the caller's list, which stays unchanged while the map lives.
    by_folded_id[unicode::ascii_lower(definition.id)] = &definition;
  }
  for (const auto& id : state.completed_ids) {
    const auto found = by_folded_id.find(unicode::ascii_lower(id));
    if (found != by_folded_id.end()) {
      // Stored under the record's own spelling, which may differ in case from the definition's. A
      // completed id without a definition keeps the text it had.
      state.completed_details[id] = achievement_detail_text(*found->second);
    }
  }

  tidy_lists(state);
  if (newly_unlocked) state.last_unlocked_at = now;
  return newly_unlocked;
}

}  // namespace murmurpad::telemetry

// The achievement bookkeeping of a record (AchievementState) against the current definitions.
// Ids compare with ASCII letters folded to lower case in every list of the record.
//
// An evaluation (after a dictation or a counted share) completes every reached definition, makes
// it pending unless the user has seen it, drops pending ids that are not completed and repeated
// ids (the first occurrence stays). The reconciliation of a loaded record does the same and also
// gives every completed id with a definition that definition's detail text.
#pragma once

#include <string>
#include <vector>

#include "telemetry/achievement_definition.hpp"
#include "telemetry/user_stats.hpp"

namespace murmurpad::telemetry {

// Changes only stats.achievements; the caller holds the record locked. Answers the ids completed
// by this evaluation, in definition order; when there are any, "last_unlocked_at" becomes `now`.
std::vector<std::string> collect_newly_unlocked_achievements(
    const std::vector<AchievementDefinition>& definitions, UserStats& stats, Timestamp now);

// Changes only stats.achievements. Answers whether an id was newly completed; then
// "last_unlocked_at" is set to `now`.
bool reconcile_achievements(UserStats& stats, const std::vector<AchievementDefinition>& definitions,
                            Timestamp now);

// Removes every id whose folded form occurred earlier; the first keeps its spelling and place.
void dedupe_achievement_ids(std::vector<std::string>& ids);

}  // namespace murmurpad::telemetry

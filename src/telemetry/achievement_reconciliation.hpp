// Bringing a loaded record's achievement bookkeeping in line with the current definitions: every
// reached definition is completed (and pending unless the user has seen it), completed ids get
// their definition's detail text, pending ids that are not completed are dropped, and repeated ids
// (compared with ASCII letters folded) keep their first occurrence.
#pragma once

#include <vector>

#include "telemetry/achievement_definition.hpp"
#include "telemetry/user_stats.hpp"

namespace murmurpad::telemetry {

// Changes only stats.achievements. Answers whether an id was newly completed; then
// "last_unlocked_at" is set to `now`.
bool reconcile_achievements(UserStats& stats, const std::vector<AchievementDefinition>& definitions,
                            Timestamp now);

}  // namespace murmurpad::telemetry

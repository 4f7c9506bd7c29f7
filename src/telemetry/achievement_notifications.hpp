// How the user learns of unlocked achievements: the "achievements-unlocked" announcement through
// the store's two hooks, and the pending notifications that the main window and the tray take.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "runtime/result.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::telemetry {

inline constexpr std::uint32_t kDailyShareLimit = 3;
inline constexpr std::uint32_t kWeeklyShareLimit = 10;

// {"ids", "totalCharacters", "shareStats": {"total", "daily", "weekly", "dailyLimit",
// "weeklyLimit"}} from the record copy taken with the ids.
nlohmann::ordered_json achievements_unlocked_payload(const std::vector<std::string>& ids,
                                                     const UserStats& stats);

// Sends "achievements-unlocked" through the store's emitter, then hands the ids to its unlock
// listener (called while the listener's lock is held). A missing hook is skipped; empty ids do
// nothing.
asio::awaitable<void> emit_achievements_unlocked(UserStatsStore& store,
                                                 std::vector<std::string> ids,
                                                 const UserStats& stats);

// The end of a counting change: copies the record, releases it, publishes the copy, announces the
// newly unlocked ids and saves the copy; the file's lock of a lock taken for a change is held
// until the copy is written. Failure: the save's.
asio::awaitable<Result<>> publish_and_save(UserStatsStore& store, UserStatsStore::StatsLock lock,
                                           std::vector<std::string> unlocked);

// A copy of "pending_notifications"; failure: the lock time-out.
asio::awaitable<Result<std::vector<std::string>>> get_pending_achievements(UserStatsStore& store);

// Takes the pending notifications: they move to "last_viewed_ids" and "last_viewed_at" becomes
// now; the record is published and saved. Nothing pending answers [] and writes nothing.
asio::awaitable<Result<std::vector<std::string>>> consume_pending_achievements(
    UserStatsStore& store);

// Removes the ids (exact text) from the application state's pending list, clearing its flag
// when the list is or becomes empty.
void remove_pending_achievements(const core::AppState& state, const std::vector<std::string>& ids);

}  // namespace murmurpad::telemetry

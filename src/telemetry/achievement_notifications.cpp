/*
 * Carries unlocked achievements from a changed record to the user and to disk. A counting change
 * ends in publishing, which announces new ids through the store's hooks and then saves. Reading
 * and taking pending notifications work on the stored record under its lock, and taking ends in
 * the same publishing step. The application state keeps a separate pending list with its own lock
 * and flag, trimmed here without touching the record.
 */
#include "telemetry/achievement_notifications.hpp"

#include <algorithm>

#include "telemetry/achievement_reconciliation.hpp"
#include "unicode/text.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {

nlohmann::ordered_json achievements_unlocked_payload(const std::vector<std::string>& ids,
                                                     const UserStats& stats) {
  nlohmann::ordered_json payload;
  payload["ids"] = ids;
  payload["totalCharacters"] = stats.total_characters;
  payload["shareStats"] = {{"total", stats.share_stats.total_shares},
                           {"daily", stats.share_stats.daily_shares},
                           {"weekly", stats.share_stats.weekly_shares},
                           {"dailyLimit", kDailyShareLimit},
                           {"weeklyLimit", kWeeklyShareLimit}};
  return payload;
}

asio::awaitable<void> emit_achievements_unlocked(UserStatsStore& store,
                                                 std::vector<std::string> ids,
                                                 const UserStats& stats) {
  if (ids.empty()) co_return;
  const nlohmann::json payload = achievements_unlocked_payload(ids, stats);
  if (std::shared_ptr<EventEmitter> emitter = co_await store.event_emitter()) {
    emitter->emit("achievements-unlocked", payload);
  }
  // The ids are moved away only here, after the payload has been built from them.
  co_await store.call_unlock_listener(std::move(ids));
}

asio::awaitable<Result<>> publish_and_save(UserStatsStore& store, UserStatsStore::StatsLock lock,
                                           std::vector<std::string> unlocked) {
  UserStats copy = *lock;
  // Read while the record is still locked, so that the number and the copy belong to the same
  // state of the record.
  const std::uint64_t sequence = lock.save_sequence();
  // Held until the copy is written, so no other process saves between its read and this write.
  const std::unique_ptr<os::FileLockGuard> file_hold = lock.take_file_hold();
  // From here on only the copy is used, so the record is not locked by this call while the hooks
  // run and the file is written.
  lock.unlock();
  co_await store.replace_cached_user_stats(copy);
  co_await emit_achievements_unlocked(store, std::move(unlocked), copy);
  // The announcement takes the copy by reference, so it may be moved only now. Publishing and
  // announcing have already happened if this save fails.
  Result<> saved = co_await store.save_user_stats(std::move(copy), sequence);
  co_return saved;
}

asio::awaitable<Result<std::vector<std::string>>> get_pending_achievements(UserStatsStore& store) {
  auto lock = co_await store.lock_user_stats("get_pending_achievements");
  if (!lock) co_return fail(lock.error());
  co_return (*lock)->achievements.pending_notifications;
}

asio::awaitable<Result<std::vector<std::string>>> consume_pending_achievements(
    UserStatsStore& store) {
  auto permit = co_await store.acquire_write_permit();
  auto lock = co_await store.lock_user_stats_for_change("consume_pending_achievements");
  if (!lock) co_return fail(lock.error());
  // This refers into the locked record and must not be used once the lock has been moved into
  // publish_and_save.
  AchievementState& state = (*lock)->achievements;
  std::vector<std::string> taken = std::exchange(state.pending_notifications, {});
  // Leaving here keeps "last_viewed_at" unchanged as well, since nothing was shown.
  if (taken.empty()) co_return taken;
  for (const std::string& id : taken) {
    // An id already viewed under another spelling, such as "First" against "first", is not added
    // again.
    const bool seen =
        std::any_of(state.last_viewed_ids.begin(), state.last_viewed_ids.end(),
                    [&](const std::string& viewed) { return unicode::ascii_iequals(viewed, id); });
    if (!seen) state.last_viewed_ids.push_back(id);
  }
  dedupe_achievement_ids(state.last_viewed_ids);
  state.last_viewed_at = Timestamp(store.clock().system_now());
  // The empty list makes the announcement return at once, so taking notifications sends no new
  // event.
  co_await publish_and_save(store, std::move(*lock), {});
  co_return taken;
}

void remove_pending_achievements(const core::AppState& state, const std::vector<std::string>& ids) {
  auto pending = state.pending_achievement_ids->lock();
  if (!pending->empty() && !ids.empty()) {
    std::erase_if(*pending, [&](const std::string& id) {
      return std::find(ids.begin(), ids.end(), id) != ids.end();
    });
  }
  // Runs even when no ids were given, and while the list's lock is held, so the flag is cleared
  // for the same list that was found empty.
  if (pending->empty()) state.has_pending_achievements->store(false);
}

}  // namespace murmurpad::telemetry

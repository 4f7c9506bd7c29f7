/*
 * Decides whether a shared card counts and keeps the counters behind that decision. Recording a
 * share first starts new day and week counts where due, then tests the cooldown, the daily limit
 * and the weekly limit in that order, and looks for new achievements only if the share counted.
 * Counted or refused, the outcome goes through the same publish and save step. The JSON functions
 * turn the counters and the outcome into the front end's answer.
 */
#include "telemetry/stats_sharing.hpp"

#include <chrono>
#include <limits>

#include "telemetry/achievement_notifications.hpp"
#include "telemetry/achievement_reconciliation.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

struct IsoWeek {
  std::int32_t year;
  std::uint32_t week;
};

IsoWeek iso_week(std::chrono::sys_days day) {
  using namespace std::chrono;
  // The week's Thursday decides its year; week 1 holds the year's first Thursday.
  const unsigned iso_weekday = weekday(day).iso_encoding();
  const sys_days thursday = day + days(4 - static_cast<int>(iso_weekday));
  const year thursday_year = year_month_day(thursday).year();
  const sys_days first_day = sys_days(thursday_year / January / 1);
  // Saturday 1 January 2022 has its Thursday on 30 December 2021, 363 days after 1 January, so 363
  // / 7 + 1 makes it week 52 of 2021.
  const auto week = (thursday - first_day).count() / 7 + 1;
  return {static_cast<std::int32_t>(int(thursday_year)), static_cast<std::uint32_t>(week)};
}

// Stops at the largest value, since wrapping round to 0 would lose the count.
void count_up(std::uint32_t& counter) {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

}  // namespace

nlohmann::ordered_json share_counters_json(const ShareStats& shares) {
  return {{"total", shares.total_shares},
          {"daily", shares.daily_shares},
          {"weekly", shares.weekly_shares},
          {"daily_limit", kDailyShareLimit},
          {"weekly_limit", kWeeklyShareLimit}};
}

nlohmann::ordered_json share_record_json(const ShareRecordResult& result) {
  nlohmann::ordered_json answer;
  answer["counted"] = result.counted;
  // An absent value is written as null, so the answer has the same four keys whatever the outcome.
  answer["reason"] = result.reason ? nlohmann::ordered_json(*result.reason) : nullptr;
  answer["cooldown_seconds"] =
      result.cooldown_seconds ? nlohmann::ordered_json(*result.cooldown_seconds) : nullptr;
  answer["share_stats"] = share_counters_json(result.counters);
  return answer;
}

asio::awaitable<Result<ShareRecordResult>> record_share_event(UserStatsStore& store) {
  // Fetched before the permit and the lock, so that neither is held during this wait.
  const AchievementDefinitions definitions = co_await store.definitions();
  auto permit = co_await store.acquire_write_permit();
  auto lock = co_await store.lock_user_stats_for_change("record_share_event");
  if (!lock) co_return fail(lock.error());
  UserStats& stats = **lock;
  ShareStats& shares = stats.share_stats;

  const Timestamp now(store.clock().system_now());
  const auto today =
      std::chrono::floor<std::chrono::days>(static_cast<const Timestamp::Base&>(now));
  const Date today_date{std::chrono::year_month_day(today)};
  // The resets come before the limit tests, or yesterday's count could refuse today's first share.
  if (shares.last_daily_reset != today_date) {
    shares.daily_shares = 0;
    shares.last_daily_reset = today_date;
  }
  const IsoWeek week = iso_week(today);
  // The year is compared too, because week numbers repeat from year to year.
  if (shares.last_week_year != week.year || shares.last_week_number != week.week) {
    shares.weekly_shares = 0;
    shares.last_week_year = week.year;
    shares.last_week_number = week.week;
  }

  ShareRecordResult result;
  std::vector<std::string> unlocked;
  // Without an earlier counted share the largest duration stands in, so no cooldown applies.
  // Fractions are dropped: 50.9 seconds count as 50 and leave 130 to wait.
  const auto since =
      shares.last_counted_at
          ? std::chrono::duration_cast<std::chrono::seconds>(now - *shares.last_counted_at)
          : std::chrono::seconds::max();
  if (since.count() < kShareCooldownSeconds) {
    result.reason = "cooldown";
    result.cooldown_seconds = static_cast<std::uint64_t>(
        std::max<std::int64_t>(kShareCooldownSeconds - since.count(), 0));
  } else if (shares.daily_shares >= kDailyShareLimit) {
    result.reason = "daily_limit";
  } else if (shares.weekly_shares >= kWeeklyShareLimit) {
    result.reason = "weekly_limit";
  } else {
    result.counted = true;
    count_up(shares.total_shares);
    count_up(shares.daily_shares);
    count_up(shares.weekly_shares);
    // Set for counted shares only, so refused attempts do not prolong the cooldown.
    shares.last_counted_at = now;
    static const std::vector<AchievementDefinition> kNone;
    // Runs after the counters have risen, so an achievement completed by this very share is
    // unlocked in the same call.
    unlocked = collect_newly_unlocked_achievements(definitions ? *definitions : kNone, stats, now);
  }
  // Copied while the lock is still here: shares refers into the record, and the next step gives
  // the lock away.
  result.counters = shares;
  Result<> saved = co_await publish_and_save(store, std::move(*lock), std::move(unlocked));
  if (!saved) co_return fail(std::move(saved.error()));
  co_return result;
}

}  // namespace murmurpad::telemetry

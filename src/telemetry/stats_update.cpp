/*
 * Counts one recorded text into the usage record. The outer update checks the input and settles
 * the language, from the hint or by a guess; the inner one takes the write permit and the record
 * lock and adds to the totals, averages, language figures and daily entries. The streaks are then
 * recounted from the daily entries, and achievements are collected after that because they are
 * judged on the updated record. Finally the lock itself is handed on to be published and saved.
 */
#include "telemetry/stats_update.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "telemetry/achievement_notifications.hpp"
#include "telemetry/achievement_reconciliation.hpp"
#include "telemetry/language_guess.hpp"
#include "unicode/utf8.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Days change at midnight UTC: a recording at 01:00 local time in UTC+2 belongs to the day before.
sys_days utc_day(Timestamp instant) {
  return std::chrono::floor<days>(static_cast<const Timestamp::Base&>(instant));
}

sys_days monday_of(sys_days day) {
  const unsigned iso_weekday = std::chrono::weekday(day).iso_encoding();  // Monday 1 .. Sunday 7
  // A Wednesday, 3, goes back two days, and a Monday stays where it is.
  return day - days(iso_weekday - 1);
}

// The range excludes its end, so the following Monday is not taken for part of this week. As the
// set is sorted, the first date not before the start decides.
bool any_in(const std::set<sys_days>& dates, sys_days from, sys_days to) {
  const auto first = dates.lower_bound(from);
  return first != dates.end() && *first < to;
}

// Walks back from today to the first gap: with entries on the 10th, 9th, 8th and 6th, and today
// the 10th, the streak is 3. Without an entry for today it is 0.
void count_daily_streak(UserStats& stats, const std::set<sys_days>& dates, sys_days today,
                        bool new_day) {
  std::uint32_t count = 0;
  if (dates.contains(today)) {
    count = 1;
    for (sys_days day = today - days(1); dates.contains(day); day -= days(1)) ++count;
  }
  // Only 30 days are kept, so an unbroken run of all of them is the stored streak going on.
  if (count == kKeptDays && stats.daily_streak >= kKeptDays) {
    // The streak may grow only once a day: a stored 45 becomes 46 with the day's first recording
    // and stays 46 with the next ones.
    count = new_day ? stats.daily_streak + 1 : stats.daily_streak;
  }
  stats.daily_streak = count;
  stats.daily_streak_days = count;
}

// Derives the streak's length from its start, which is stored because the kept days may not reach
// back that far. A week without use sets the length to 0.
void count_weekly_streak(UserStats& stats, const std::set<sys_days>& dates, sys_days today) {
  const sys_days monday = monday_of(today);
  if (!any_in(dates, monday, monday + days(7))) {
    stats.weekly_streak = 0;
    return;
  }
  const sys_days previous_monday = monday - days(7);
  // Reconstructs the start of a streak stored with a length but no start date: length 3 lies 14
  // days before this Monday. It means something only for a length above 0, which both uses check.
  // The signed type keeps a length of 0 from wrapping.
  const auto counted_back = monday - days(7 * (std::int64_t{stats.weekly_streak} - 1));
  // This Monday stands when last week had no use and a start is stored, so the streak begins anew.
  sys_days candidate = monday;
  if (any_in(dates, previous_monday, monday)) {
    if (stats.weekly_streak_start) {
      candidate = utc_day(*stats.weekly_streak_start);
    } else if (stats.weekly_streak > 0) {
      candidate = counted_back;
    } else {
      candidate = previous_monday;
    }
  } else if (!stats.weekly_streak_start && stats.weekly_streak > 0) {
    candidate = counted_back;
  }
  // A start stored later than this week's Monday is pulled back to it, which keeps the difference
  // below from being negative.
  const sys_days start = std::min(candidate, monday);
  stats.weekly_streak_start = Timestamp(Timestamp::Base(start));
  // Counts from Monday to Monday, both weeks included: a start on Wednesday 6 March 2024 seen from
  // the week of 18 March gives 14 / 7 + 1 = 3.
  const auto weeks = (monday - monday_of(start)).count() / 7;
  stats.weekly_streak = weeks > 0 ? static_cast<std::uint32_t>(weeks + 1) : 1;
}

// Average of `count` values after adding `value` to an average of `count - 1`.
float running_average(float average, float value, std::uint64_t count) {
  if (count <= 1) return value;
  const auto n = static_cast<float>(count);
  // The count already includes the new value: adding 200 as the fourth value to an average of 100
  // gives (200 + 3 * 100) / 4 = 125.
  return (value + (n - 1) * average) / n;
}

}  // namespace

// Characters typed per minute, the yardstick for both the minutes saved and the speed multiplier.
// Codes not listed, "en" among them, get 160. Callers divide by the result, so it must stay above
// 0.
float typing_speed(std::string_view code) {
  if (code == "zh") return 37.5F;
  if (code == "ja") return 50;
  if (code == "ko") return 48;
  if (code == "de") return 180;
  if (code == "fr") return 165;
  if (code == "es") return 161;
  return 160;
}

std::string language_prefix(std::string_view code) {
  // Cut at a character boundary, so that a non-ASCII code never yields broken UTF-8.
  std::size_t end = 0;
  for (int i = 0; i < 2 && end < code.size(); ++i) unicode::decode_next(code, end);
  return std::string(code.substr(0, end));
}

void update_streaks(UserStats& stats, Timestamp now, bool new_day) {
  std::stable_sort(stats.daily_usage.begin(), stats.daily_usage.end(),
                   [](const DailyUsage& a, const DailyUsage& b) { return a.date < b.date; });
  if (stats.daily_usage.empty()) {
    stats.daily_streak = 0;
    stats.daily_streak_days = 0;
    stats.weekly_streak = 0;
    return;
  }
  // Reduces the entries to distinct days in order, which the streak counts below search by day.
  std::set<sys_days> dates;
  for (const DailyUsage& entry : stats.daily_usage) dates.insert(utc_day(entry.date));
  const sys_days today = utc_day(now);
  count_daily_streak(stats, dates, today, new_day);
  count_weekly_streak(stats, dates, today);
}

asio::awaitable<Result<>> update_stats(UserStatsStore& store, std::string text,
                                       float duration_seconds, std::optional<std::string> hint) {
  if (text.empty()) co_return fail(std::string("Text cannot be empty"));
  // Written as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(duration_seconds >= 0 && duration_seconds <= kMaxStatsDurationSeconds)) {
    co_return fail(std::string("Duration must be between 0 and 3600 seconds"));
  }
  if (text.size() > kMaxStatsTextBytes) {
    co_return fail(std::string("Text too long (max 1,000,000 characters)"));
  }
  const bool guess_language = !hint || *hint == "auto";
  std::string code;
  if (guess_language) {
    code = detect_language_for_stats(store.language_patterns(), text);
    // A busy record skips this quick note; the update below counts under the guess anyway.
    if (auto lock = co_await store.lock_user_stats("update_last_detected_language_quick")) {
      (*lock)->last_detected_language = code;
    }
  } else {
    code = language_prefix(*hint);
  }
  // The lock for the quick note has ended with its block; this call has to take the same lock
  // again.
  co_return co_await update_stats_internal(store, std::move(text), std::move(code),
                                           duration_seconds);
}

asio::awaitable<Result<>> update_stats_internal(UserStatsStore& store, std::string text,
                                                std::string code, float duration_seconds) {
  // Definitions, permit, lock: sharing takes them in the same order. Taking permit and lock the
  // other way round in one place could make two updates wait for each other.
  const AchievementDefinitions definitions = co_await store.definitions();
  auto permit = co_await store.acquire_write_permit();
  auto lock = co_await store.lock_user_stats_for_change("update_stats_internal");
  if (!lock) co_return fail(lock.error());

  const std::uint64_t counted = count_stat_characters(text);
  // Tested before the first change, so a text of white space alone leaves the record untouched.
  if (counted == 0) {
    co_return fail(std::string("Text must contain at least one non-whitespace character"));
  }
  UserStats& stats = **lock;
  const Timestamp now(store.clock().system_now());
  stats.total_characters += counted;
  stats.total_recordings += 1;
  stats.last_use_date = now;
  if (stats.total_recordings == 1) stats.first_use_date = now;

  const float characters = static_cast<float>(counted);
  const float minutes = duration_seconds / 60.0F;
  // A duration of zero yields a speed of 0 instead of a division by zero.
  const float cpm = minutes > 0 ? characters / minutes : 0.0F;
  // Typing time less recording time: 320 English characters take 2 minutes to type, so recording
  // them in half a minute saves 1.5. A recording slower than typing saves 0.
  const float saved = std::max(characters / typing_speed(code) - minutes, 0.0F);
  stats.average_cpm = running_average(stats.average_cpm, cpm, stats.total_recordings);
  stats.total_minutes_saved += saved;

  // Creates the entry on the first use of a language.
  LanguageSpecificStats& language = stats.language_stats[code];
  language.total_characters += counted;
  language.total_recordings += 1;
  language.average_cpm = running_average(language.average_cpm, cpm, language.total_recordings);
  language.total_minutes_saved += saved;

  const auto today = utc_day(now);
  const auto entry = std::find_if(stats.daily_usage.begin(), stats.daily_usage.end(),
                                  [&](const DailyUsage& day) { return utc_day(day.date) == today; });
  const bool new_day = entry == stats.daily_usage.end();
  if (!new_day) {
    entry->characters_count += counted;
    entry->recordings_count += 1;
  } else {
    stats.daily_usage.push_back(
        DailyUsage{.date = now, .characters_count = counted, .recordings_count = 1});
    // Sorting first puts the oldest entries at the front, where they are erased. The iterator
    // found above is no longer valid after the insertion; only new_day is used from here on.
    if (stats.daily_usage.size() > kKeptDays) {
      std::stable_sort(stats.daily_usage.begin(), stats.daily_usage.end(),
                       [](const DailyUsage& a, const DailyUsage& b) { return a.date < b.date; });
      stats.daily_usage.erase(stats.daily_usage.begin(),
                              stats.daily_usage.end() - static_cast<std::ptrdiff_t>(kKeptDays));
    }
  }
  // Comes after the trimming, because the daily streak compares the days still kept with their
  // maximum number.
  update_streaks(stats, now, new_day);

  static const std::vector<AchievementDefinition> kNone;
  std::vector<std::string> unlocked = collect_newly_unlocked_achievements(
      definitions ? *definitions : kNone, stats, now);
  co_await publish_and_save(store, std::move(*lock), std::move(unlocked));
  co_return Result<>();
}

}  // namespace murmurpad::telemetry

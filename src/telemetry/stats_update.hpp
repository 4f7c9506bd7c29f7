// Counting a delivered dictation: totals, first and last use, speed, minutes saved against
// typing, per-language figures, usage per UTC day (the 30 most recent days) and the daily and
// weekly streaks; then the achievements it unlocks are announced and the record is saved.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "telemetry/stats_time.hpp"
#include "telemetry/user_stats.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::telemetry {

inline constexpr std::size_t kMaxStatsTextBytes = 1'000'000;
inline constexpr float kMaxStatsDurationSeconds = 3600;
inline constexpr std::size_t kKeptDays = 30;

// Typing speed in characters per minute by language code (exact bytes): "zh" 37.5, "ja" 50,
// "ko" 48, "de" 180, "fr" 165, "es" 161, anything else 160.
float typing_speed(std::string_view code);

// The first two characters of a language code ("en-US" -> "en"), the whole code when shorter.
std::string language_prefix(std::string_view code);

// Sorts "daily_usage" by time and recomputes the daily and weekly streaks for the UTC day of
// `now` (weeks are ISO weeks). The kept days end at 30: while all 30 run unbroken to today the
// daily streak goes on from the stored count, one more when `new_day` (today's entry was just
// added).
void update_streaks(UserStats& stats, Timestamp now, bool new_day);

// The output stage's call for a result it delivered: the text (trimmed by the caller), the
// recording's length in seconds and the result's language ("auto", a code, or none). Without a
// language or with "auto" the language is guessed from the text and becomes
// "last_detected_language". Failures: "Text cannot be empty", "Duration must be between 0 and
// 3600 seconds", "Text too long (max 1,000,000 characters)", and those of update_stats_internal.
asio::awaitable<Result<>> update_stats(UserStatsStore& store, std::string text,
                                       float duration_seconds, std::optional<std::string> hint);

// The update proper under the write permit and the record lock (label "update_stats_internal").
// Failures: the lock time-out, "Text must contain at least one non-whitespace character".
asio::awaitable<Result<>> update_stats_internal(UserStatsStore& store, std::string text,
                                                std::string code, float duration_seconds);

}  // namespace murmurpad::telemetry

// Counting a shared statistics card: at most one counted share per 180 seconds, 3 per UTC day
// and 10 per ISO week. Counted shares feed the share achievements.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::telemetry {

inline constexpr std::int64_t kShareCooldownSeconds = 180;

struct ShareRecordResult {
  bool counted = false;
  std::optional<std::string> reason;  // "cooldown", "daily_limit", "weekly_limit"
  std::optional<std::uint64_t> cooldown_seconds;
  ShareStats counters;
};

// {"total", "daily", "weekly", "daily_limit" 3, "weekly_limit" 10}.
nlohmann::ordered_json share_counters_json(const ShareStats& shares);
// {"counted", "reason", "cooldown_seconds", "share_stats"}.
nlohmann::ordered_json share_record_json(const ShareRecordResult& result);

// Under the write permit and the record lock (label "record_share_event"): resets the day's and
// the week's counters when the date or week moved on, then counts the share unless the cooldown
// or a limit refuses it. Every call saves the record (a reset may have changed it).
asio::awaitable<Result<ShareRecordResult>> record_share_event(UserStatsStore& store);

}  // namespace murmurpad::telemetry

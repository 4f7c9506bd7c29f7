// The front end's statistics commands and the pieces they answer with.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "telemetry/achievement_definition.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::telemetry {

// "last_detected_language", else "en" (also when the record stays busy for 5 seconds).
asio::awaitable<std::string> get_auto_mode_language(UserStatsStore& store);

// The summary of the home view for the whole record (no language), for "auto", or for a
// language's first two characters. The figures come from the last published snapshot, so a busy
// update never shows a stored record as zeros.
asio::awaitable<nlohmann::ordered_json> get_user_stats_summary(UserStatsStore& store,
                                                               std::optional<std::string> language);

// The record in compact JSON; failure: "Stats lock timeout in get_stats".
asio::awaitable<Result<std::string>> get_full_user_stats(UserStatsStore& store);

// Notes the language's first two characters; "auto" changes nothing. Failures: "Language
// parameter cannot be empty", the lock time-out.
asio::awaitable<Result<>> update_last_detected_language(UserStatsStore& store, std::string language);

// {"name": login name} of the effective user; failure "Failed to get system username: <reason>".
Result<nlohmann::ordered_json> get_user_name();

}  // namespace murmurpad::telemetry

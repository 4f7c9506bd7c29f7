// How long the history is kept: record age, record count and audio age, stored in
// "history_settings.json" in the history base directory and read afresh by every user.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

struct HistorySettings {
  std::uint32_t retention_days = 7;
  std::uint64_t max_records = 1000;
  std::optional<std::uint32_t> audio_retention_days;

  bool operator==(const HistorySettings&) const = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The instant `days` days before `now`; nullopt when it lies before the earliest instant a
// Timestamp holds (then nothing expires by that rule).
std::optional<Timestamp> retention_cutoff(Timestamp now, std::uint64_t days);

nlohmann::ordered_json settings_json(const HistorySettings& settings);
Result<HistorySettings> decode_json(const json::Value& value, json::As<HistorySettings>);

// The stored settings; the defaults when the file is missing or blank.
Result<HistorySettings> load_history_settings(const HistoryManager& manager);
// Writes the settings file (pretty, 0600).
Result<> write_history_settings(const HistoryManager& manager, const HistorySettings& settings);

// Applies the settings to the whole history held in memory at the instant `now`: drops expired
// records, keeps the newest `max_records`, clears expired audio, and deletes the audio files of
// what it dropped (never a file that a kept record still names). The caller saves the list.
void apply_history_retention(const core::HostDirs& hosts, std::vector<HistoryRecord>& records,
                             const HistorySettings& settings, Timestamp now);

}  // namespace murmurpad::history

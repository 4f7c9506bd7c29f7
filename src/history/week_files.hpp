// The history store: one JSON file per ISO week of the records' UTC timestamps in "history"
// inside the history base directory (MURMUR_PAD_TEST_CONFIG_DIR, else the data directory), and
// the one-time migration of the older single file "history.json". Nothing is kept in memory
// between calls; every read and write of a file holds that file's lock.
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_dirs.hpp"
#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

inline constexpr std::string_view kHistoryTarget = "murmurpad_speech::modules::history";

// An ISO 8601 week: the week-based year and the week number (1 to 53).
struct IsoWeek {
  int year = 0;
  unsigned week = 0;
  auto operator<=>(const IsoWeek&) const = default;
};

IsoWeek iso_week(Timestamp time);
// "2025-W01.json".
std::string week_file_name(Timestamp time);
// The week of a week-file name ("2025-W3.json" too); nullopt for any other name or a year outside
// the kept years (kFirstHistoryYear to kLastHistoryYear) or a week outside 1 to 53.
std::optional<IsoWeek> parse_week_file_name(std::string_view name);

// The history base directory, created when missing.
Result<std::filesystem::path> history_base_dir(const core::HostDirs& hosts);
Result<std::filesystem::path> week_file_path(const core::HostDirs& hosts, std::string_view name);

// Week-file names, newest week first.
Result<std::vector<std::string>> list_week_files(const core::HostDirs& hosts);
// The file's records in file order (repaired); a missing file holds none.
Result<std::vector<HistoryRecord>> read_week_file(const core::HostDirs& hosts,
                                                  std::string_view name);
// The same for the week a new record goes to: a file that does not parse is moved aside (with a
// warning) and reads as empty, so it no longer swallows every new dictation of its week.
Result<std::vector<HistoryRecord>> read_week_file_for_append(const core::HostDirs& hosts,
                                                             std::string_view name);
// Makes the file hold exactly `records`; an empty list deletes it. A record outside the kept
// years is refused ("Failed to write week file: timestamp … lies outside …") and nothing is
// written.
Result<> write_week_file(const core::HostDirs& hosts, std::string_view name,
                         const std::vector<HistoryRecord>& records);

// Moves "history.json" into week files once per process; true when this call migrated or
// removed it.
Result<bool> migrate_legacy_history(const HistoryManager& manager);
// Every record: weeks newest first, each week in file order.
Result<std::vector<HistoryRecord>> load_all_history_records(const HistoryManager& manager);
// At most `limit` records, newest first; reads week files only until it holds twice the limit.
Result<std::vector<HistoryRecord>> load_recent_history_records(const HistoryManager& manager,
                                                               std::size_t limit);
// Makes the week files hold exactly `records`, deleting the week files left without any.
Result<> save_history_records(const core::HostDirs& hosts,
                              const std::vector<HistoryRecord>& records);

// Newest first by timestamp, keeping the order of equal ones.
void sort_newest_first(std::vector<HistoryRecord>& records);

}  // namespace murmurpad::history

// The history store: one JSON file per ISO week of the records' UTC timestamps in "history"
// inside the history base directory (MURMUR_PAD_TEST_CONFIG_DIR, else the data directory), and
// the one-time migration of the older single file "history.json". Every read and write of a file
// holds that file's lock; what is kept between calls is only what week_cache.hpp describes, for
// files that did not change since.
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_dirs.hpp"
#include "history/history_manager.hpp"
#include "history/history_record.hpp"
#include "history/week_cache.hpp"
#include "history/week_summary.hpp"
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
// The file's records in file order (repaired); a missing file holds none. A file that is not a
// week (a folder, not UTF-8, not the records' JSON) is moved aside with a warning and reads as
// empty, so it hides neither the other weeks nor the new records of its own week.
Result<std::vector<HistoryRecord>> read_week_file(const core::HostDirs& hosts,
                                                  std::string_view name);
// The same records shared with the store's cache, for a caller that only looks at them.
Result<SharedRecords> view_week_file(const core::HostDirs& hosts, std::string_view name);
// The file's summary: parsed only when the store has not seen this version of the file, with the
// errors of read_week_file.
Result<SharedSummary> read_week_summary(const core::HostDirs& hosts, std::string_view name);
// Makes the file hold exactly `records`; an empty list deletes it. A record outside the kept
// years is refused ("Failed to write week file: timestamp … lies outside …") and nothing is
// written. A file that already holds that text (with the bits 0600) is left as it is.
Result<> write_week_file(const core::HostDirs& hosts, std::string_view name,
                         std::vector<HistoryRecord> records);

// Adds `record` after the records of its week file, with the errors of write_week_file. When the
// store knows the file's records as it is, only the record's text is written, in place of the
// file's closing bracket (week_tail.hpp), instead of every record's text again.
Result<> append_to_week_file(const core::HostDirs& hosts, std::string_view name,
                             HistoryRecord record);

// Takes the records that `drop` picks out of their week file and answers them, in file order;
// nothing is written when it picks none. When the store knows the file's records as it is, only
// their text is cut out of the file's text, instead of every other record's text being written
// again. The errors of read_week_file and write_week_file.
Result<std::vector<HistoryRecord>> erase_from_week_file(
    const core::HostDirs& hosts, std::string_view name,
    const std::function<bool(const HistoryRecord&)>& drop);

// Moves "history.json" into week files once per process; true when this call migrated or
// removed it.
Result<bool> migrate_legacy_history(const HistoryManager& manager);
// Every record: weeks newest first, each week in file order.
Result<std::vector<HistoryRecord>> load_all_history_records(const HistoryManager& manager);
// The same walk without gathering the records: `visit` sees each week's records in that order.
// The first read error ends the walk and is answered; else the number of week files.
Result<std::size_t> visit_history_weeks(
    const HistoryManager& manager,
    const std::function<void(const std::vector<HistoryRecord>&)>& visit);
// The summary of every week file, newest week first, with the errors of load_all_history_records.
Result<std::vector<SharedSummary>> load_history_summaries(const HistoryManager& manager);
// The week files, newest week first, that may hold a record with this id (or session id): every
// week that holds one is among them. Any unreadable week fails the lookup, as it fails
// load_all_history_records.
Result<std::vector<std::string>> weeks_that_may_hold(const HistoryManager& manager, RecordKey key,
                                                     std::string_view text);

// The recent records that the polishing context of a dictation, or of a repolished record, is
// taken from.
inline constexpr std::size_t kContextRecords = 20;

// At most `limit` records, newest first; reads week files only until it holds twice the limit.
Result<std::vector<HistoryRecord>> load_recent_history_records(const HistoryManager& manager,
                                                               std::size_t limit);
// What load_recent_history_records answers for `offset` + `limit` records, without its first
// `offset`: one page of the newest-first list. Of the week files that read would take, those
// whose records all come before the page, or all after it (every record newer, or older, than
// all records of the weeks between), need only their summaries.
Result<std::vector<HistoryRecord>> load_history_page(const HistoryManager& manager,
                                                     std::size_t offset, std::size_t limit);
// Makes the week files hold exactly `records`, deleting the week files left without any.
Result<> save_history_records(const core::HostDirs& hosts, std::vector<HistoryRecord> records);

// Newest first by timestamp, keeping the order of equal ones.
void sort_newest_first(std::vector<HistoryRecord>& records);

}  // namespace murmurpad::history

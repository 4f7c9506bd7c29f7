/*
 * Stores the history as one JSON file per ISO week and reads it back whole, by page or as
 * summaries. A read tries the parsed weeks in memory, then for a summary the index on disk, and
 * then the file itself under its lock; a file that does not parse is moved aside. A write changes
 * the file under the same lock, then records the new version in memory and in the index, so the
 * three agree. The reads that span weeks first migrate the old single file, inside a batch that
 * gathers the index changes.
 */
#include "history/week_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "history/stored_summary.hpp"
#include "history/week_tail.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;

constexpr std::string_view kLegacyFile = "history.json";

// Set once the legacy file is known to be gone; read and set under the history manager lock.
std::atomic<bool> g_legacy_done{false};

fs::path history_dir(const fs::path& base) {
  return base / "history";
}

// The whole file under its lock; nullopt when it does not exist.
Result<std::optional<std::string>> read_locked(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  Result<std::string> bytes =
      os::with_file_lock(path, [&] { return os::read_file(path, os::kHistoryFileLimit); });
  if (!bytes) return fail(std::move(bytes.error()));
  if (!unicode::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*bytes));
}

// Empty text counts as blank too.
bool ascii_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Records grouped by week file, each group in input order.
std::map<std::string, std::vector<HistoryRecord>> group_by_week(
    std::vector<HistoryRecord> records) {
  // The first pass makes the groups and counts them, the second moves the records in. Pointers to
  // the groups stay valid meanwhile, because a std::map does not move its values when others are
  // inserted.
  std::map<std::string, std::vector<HistoryRecord>> groups;
  // Each record is moved once, into a group that already has its room.
  std::vector<std::vector<HistoryRecord>*> group_of;
  group_of.reserve(records.size());
  std::map<std::vector<HistoryRecord>*, std::size_t> sizes;
  for (const HistoryRecord& record : records) {
    group_of.push_back(&groups[week_file_name(record.timestamp)]);
    ++sizes[group_of.back()];
  }
  for (auto [group, size] : sizes) group->reserve(size);
  for (std::size_t i = 0; i < records.size(); ++i) group_of[i]->push_back(std::move(records[i]));
  return groups;
}

// Removing a file that is already gone is no error for fs::remove, so that case succeeds.
Result<> remove_file(const fs::path& path, std::string_view prefix) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(std::string(prefix) + ec.message());
  return {};
}

// Writes one week of legacy records. A week file that is already there keeps its records; the
// legacy records whose id it lacks are added after them, so a migration that has to run again
// never loses the records stored since.
Result<> merge_legacy_week(const core::HostDirs& hosts, const std::string& name,
                           std::vector<HistoryRecord> legacy) {
  // A week that cannot be read stops the migration here, before anything is written over it.
  Result<std::vector<HistoryRecord>> existing = read_week_file(hosts, name);
  if (!existing) return fail(std::move(existing.error()));
  std::set<std::string> ids;
  for (const HistoryRecord& record : *existing) ids.insert(record.id);
  std::vector<HistoryRecord> merged = std::move(*existing);
  for (HistoryRecord& record : legacy) {
    // The insert fails for an id the week already has, and also for an id repeated within the
    // legacy records, of which the first is kept.
    if (ids.insert(record.id).second) merged.push_back(std::move(record));
  }
  return write_week_file(hosts, name, std::move(merged));
}

// What a read needs of the week: its summary may do, or the records themselves.
enum class Need : std::uint8_t { Summary, Records };

// What read_week found. A missing or blank file is not a parse error: it leaves `week` as the
// empty week. Failures to read the file at all are reported through the Result instead.
struct WeekRead {
  fs::path path;
  CachedWeek week;          // both set, unless the file does not parse
  std::string parse_error;  // set when the file is there but is no readable week
  // Of a file that does not parse for an addition cut short: its records before the addition.
  std::optional<std::vector<HistoryRecord>> before_torn_tail;
};

// Both pointers are set, so callers can dereference the records and summary of an empty week like
// those of another. One shared instance serves every call.
CachedWeek no_records() {
  static const CachedWeek empty{std::make_shared<const std::vector<HistoryRecord>>(),
                                std::make_shared<const WeekSummary>()};
  return empty;
}

// Looks in the cheapest place first: memory and the stored summary without a lock, then both again
// under the lock, then the file. A need for records skips the first step, since a summary alone
// cannot answer it.
Result<WeekRead> read_week(const core::HostDirs& hosts, std::string_view name, Need need) {
  Result<fs::path> path = week_file_path(hosts, name);
  if (!path) return fail(std::move(path.error()));
  WeekRead read{.path = *path, .week = no_records(), .parse_error = {}, .before_torn_tail = {}};
  std::error_code ec;
  // A summary kept for the file's version needs no lock: a write replaces the file by another, a
  // new version, so the version seen and its summary belong together.
  if (const std::optional<FileStamp> seen = stamp_of(*path); !seen) {
    // A failed stat on a path that does exist goes on to the locked read, which can report the
    // real error.
    if (!fs::exists(*path, ec)) return read;
  } else if (need == Need::Summary) {
    if (std::optional<CachedWeek> cached = parsed_weeks().find(*path, *seen)) {
      read.week = std::move(*cached);
      return read;
    }
    if (SharedSummary stored = read_stored_summary(*path, *seen)) {
      // Kept in memory as well, so the next lookup of this version does not need the index.
      read.week = parsed_weeks().store_summary(*path, *seen, std::move(stored));
      return read;
    }
  }
  // The version and the text are taken under the lock, so they belong together.
  std::optional<FileStamp> stamp;
  std::optional<CachedWeek> cached;
  bool store_summary = false;  // the stored summary is not of this version
  Result<std::string> text = os::with_file_lock(*path, [&]() -> Result<std::string> {
    stamp = stamp_of(*path);
    if (stamp) cached = parsed_weeks().find(*path, *stamp);
    // The empty text returned here is only a success value; `cached` is what tells the code after
    // the lock that the week is answered.
    if (cached && (need == Need::Summary || cached->records)) return std::string();
    // Only a version unknown to memory is checked against the index, so store_summary stays false
    // for an entry that merely lost its records.
    if (stamp && !cached) {
      SharedSummary stored = read_stored_summary(*path, *stamp);
      store_summary = !stored;
      if (stored && need == Need::Summary) {
        cached = parsed_weeks().store_summary(*path, *stamp, std::move(stored));
        return std::string();
      }
    }
    // An entry without records is not enough for Need::Records. It has to be cleared, since a set
    // `cached` after the lock means that the read is finished.
    cached.reset();
    // A directory or other special file under a week's name gets a parse error, not a read
    // failure, so it is moved aside like a damaged week.
    if (!fs::is_regular_file(*path, ec)) {
      read.parse_error = "Failed to read week file " + std::string(name) + ": not a file";
      return std::string();
    }
    Result<std::string> bytes = os::read_file(*path, os::kHistoryFileLimit);
    if (bytes && !unicode::is_valid_utf8(*bytes)) {
      read.parse_error =
          "Failed to read week file " + std::string(name) + ": stream did not contain valid UTF-8";
      return std::string();
    }
    return bytes;
  });
  if (cached) {
    read.week = std::move(*cached);
    return read;
  }
  // A failed lock or read is returned as an error, without parse_error, so the file stays where it
  // is: its content may be perfectly good.
  if (!text) return fail("Failed to read week file " + std::string(name) + ": " + text.error());
  if (!read.parse_error.empty()) {
    // Replaces the empty week set at the start, so an unreadable file cannot be taken for one
    // without records.
    read.week = {};
    return read;
  }
  // A blank file reads as an empty week and is not put in the cache.
  if (ascii_blank(*text)) return read;
  Result<std::vector<HistoryRecord>> records = parse_records(*text);
  if (!records) {
    read.parse_error = "Failed to parse week file " + std::string(name) + ": " + records.error();
    read.before_torn_tail = records_before_torn_tail(*text);
    read.week = {};
    return read;
  }
  // Repairs happen in memory, before caching and summarizing, so both see the same values; the
  // file's text is not touched by a read.
  for (HistoryRecord& record : *records) repair_record(record);
  if (stamp) {
    read.week = parsed_weeks().store(*path, *stamp, std::move(*records));
    if (store_summary) {
      (void)os::with_file_lock(*path, [&] {
        // The lock was released while the text was parsed. If the file was replaced meanwhile,
        // storing this summary would overwrite the one of the newer version, so it is dropped.
        if (stamp_of(*path) == stamp) write_stored_summary(*path, *stamp, read.week.summary);
      });
    }
  } else {
    // Without a stamp there is no version to file the week under, so it is returned uncached.
    read.week.records = std::make_shared<const std::vector<HistoryRecord>>(*records);
    read.week.summary = std::make_shared<const WeekSummary>(summarize_week(*records));
  }
  return read;
}

// An empty week does not qualify: an addition starts with a comma and needs a record before it.
bool holds_records(const fs::path& path, const FileStamp& stamp) {
  const std::optional<CachedWeek> cached = parsed_weeks().find(path, stamp);
  return cached && cached->records && !cached->records->empty();
}

// The kept records of the file's version `stamp`, to change and store as the next version: handed
// over when nothing else holds them, else copied; nullopt (the file forgotten) when not kept.
std::optional<std::vector<HistoryRecord>> records_for_change(const fs::path& path,
                                                             const FileStamp& stamp) {
  if (std::optional<std::vector<HistoryRecord>> taken = parsed_weeks().take_records(path, stamp)) {
    return taken;
  }
  // take_records also refuses when another holder shares the records; in that case they are still
  // here and can be copied.
  const std::optional<CachedWeek> cached = parsed_weeks().find(path, stamp);
  if (cached && cached->records) return *cached->records;
  // The caller has changed the file or is about to, so the entry's version is out of date in any
  // case.
  parsed_weeks().forget(path);
  return std::nullopt;
}

// A week file that is no readable week is moved aside, its bytes kept, so that it hides neither
// the other weeks from a read nor its own week from the next save; it then reads as empty, or,
// when only an addition to it was cut short, as the records before that addition, which are
// written back as the week. Failure: the file's own, when it cannot be moved.
Result<CachedWeek> week_or_moved_aside(const core::HostDirs& hosts, WeekRead read,
                                       std::string_view name) {
  if (read.parse_error.empty()) return std::move(read.week);
  Result<fs::path> aside = core::move_aside_invalid(read.path);
  // The parse error is returned, not the failure to move. The file is still in place, and its
  // caches are left as they were.
  if (!aside) return fail(std::move(read.parse_error));
  log::warn(kHistoryTarget, "⚠️ [History] Unreadable week file " + std::string(name) +
                                " moved aside to " + aside->string() + ": " + read.parse_error);
  // The path no longer has a file, so both the entry in memory and the stored summary go before
  // anything is written there again.
  parsed_weeks().forget(read.path);
  remove_stored_summary(read.path);
  if (!read.before_torn_tail) return no_records();
  std::vector<HistoryRecord> records = std::move(*read.before_torn_tail);
  for (HistoryRecord& record : records) repair_record(record);
  const std::size_t count = records.size();
  // Passes a copy, because the records are still needed for the returned week.
  if (Result<> written = write_week_file(hosts, name, records); !written)
    return fail(written.error());
  log::warn(kHistoryTarget, "⚠️ [History] Week file " + std::string(name) +
                                " restored with the " + std::to_string(count) +
                                " records before its cut-short addition");
  CachedWeek week{std::make_shared<const std::vector<HistoryRecord>>(std::move(records)), nullptr};
  week.summary = std::make_shared<const WeekSummary>(summarize_week(*week.records));
  return week;
}

Result<CachedWeek> read_parsed_week(const core::HostDirs& hosts, std::string_view name, Need need) {
  Result<WeekRead> read = read_week(hosts, name, need);
  if (!read) return fail(std::move(read.error()));
  return week_or_moved_aside(hosts, std::move(*read), name);
}

// The week files after the legacy migration, newest week first.
Result<std::vector<std::string>> migrated_week_files(const HistoryManager& manager) {
  if (Result<bool> migrated = migrate_legacy_history(manager); !migrated) {
    return fail(std::move(migrated.error()));
  }
  return list_week_files(*manager.hosts);
}

// True when every record of the first group (its oldest time) is newer than every record of the
// second (its newest time); an empty group is either.
bool all_newer(const std::optional<Timestamp>& oldest, const std::optional<Timestamp>& newest) {
  // The comparison is strict: weeks sharing a boundary time could interleave when sorted, so they
  // are not treated as separate.
  return !oldest || !newest || *oldest > *newest;
}

std::optional<Timestamp> older_of(const std::optional<Timestamp>& a,
                                  const std::optional<Timestamp>& b) {
  // With one side empty the other is the answer; with both empty the result is empty.
  if (!a || !b) return a ? a : b;
  return std::min(*a, *b);
}

std::optional<Timestamp> newer_of(const std::optional<Timestamp>& a,
                                  const std::optional<Timestamp>& b) {
  if (!a || !b) return a ? a : b;
  return std::max(*a, *b);
}

// True when the file already holds exactly `text` with the permission bits a write gives it: the
// write would change nothing (and a save leaves the weeks it does not change untouched).
bool holds_already(const fs::path& path, std::string_view text) {
  // The cheap checks come first: the content is read only when type, permissions and size already
  // match. Bits beyond 0600 make the file count as different, so the rewrite resets them.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & 07777) != 0600 || static_cast<std::size_t>(info.st_size) != text.size()) {
    return false;
  }
  Result<std::string> bytes = os::read_file(path, os::kHistoryFileLimit);
  return bytes && *bytes == text;
}

std::optional<long long> read_integer(std::string_view text, bool allow_sign) {
  // std::from_chars does not accept a leading plus, so it is taken off here: "+05" reads as 5.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  else if (allow_sign && !text.empty() && text.front() == '-') {
    std::optional<long long> rest = read_integer(text.substr(1), false);
    if (!rest || text.size() == 1 || text[1] == '+') return std::nullopt;
    return -*rest;
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to use up the whole text, so "12a" is refused, as is a value too large for long
  // long.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// An ISO week belongs to the year that holds its Thursday. Monday 2024-12-30 has Thursday
// 2025-01-02, ordinal 1, and 1 / 7 + 1 gives week 1 of 2025. Friday 2027-01-01 has Thursday
// 2026-12-31, ordinal 364, which gives week 53 of 2026.
IsoWeek iso_week(Timestamp time) {
  // Rounds down rather than toward zero, so a time before 1970 also falls on its own day.
  const sys_days day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::weekday weekday{day};
  const unsigned iso_day = weekday.iso_encoding();  // Monday 1 .. Sunday 7
  const sys_days thursday = day - std::chrono::days{iso_day - 1} + std::chrono::days{3};
  const std::chrono::year year = std::chrono::year_month_day{thursday}.year();
  const sys_days first_day = sys_days{year / std::chrono::January / 1};
  const auto ordinal = (thursday - first_day).count();
  return IsoWeek{static_cast<int>(year), static_cast<unsigned>(ordinal / 7 + 1)};
}

std::string week_file_name(Timestamp time) {
  const IsoWeek week = iso_week(time);
  std::string number = std::to_string(week.week);
  if (number.size() < 2) number.insert(0, "0");
  return std::to_string(week.year) + "-W" + number + ".json";
}

// Padding is not required: "2025-W1.json" reads as week 1 just like "2025-W01.json", though
// week_file_name writes only the padded form.
std::optional<IsoWeek> parse_week_file_name(std::string_view name) {
  if (!name.ends_with(".json")) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - 5);
  const std::size_t split = stem.find("-W");
  if (split == std::string_view::npos || stem.find("-W", split + 2) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<long long> year = read_integer(stem.substr(0, split), true);
  const std::optional<long long> week = read_integer(stem.substr(split + 2), false);
  // The ranges are checked before the values are narrowed to int and unsigned. Week 53 is accepted
  // for every year, whether or not that year has one.
  if (!year || !week || *year < kFirstHistoryYear || *year > kLastHistoryYear || *week < 1 ||
      *week > 53) {
    return std::nullopt;
  }
  return IsoWeek{static_cast<int>(*year), static_cast<unsigned>(*week)};
}

Result<fs::path> history_base_dir(const core::HostDirs& hosts) {
  return core::resolve_config_dir(hosts);
}

Result<fs::path> week_file_path(const core::HostDirs& hosts, std::string_view name) {
  Result<fs::path> base = history_base_dir(hosts);
  if (!base) return fail(std::move(base.error()));
  return history_dir(*base) / std::string(name);
}

Result<std::vector<std::string>> list_week_files(const core::HostDirs& hosts) {
  Result<fs::path> base = history_base_dir(hosts);
  if (!base) return fail(std::move(base.error()));
  const fs::path dir = history_dir(*base);
  std::error_code ec;
  // No folder yet means no history, not a failure.
  if (!fs::exists(dir, ec)) return std::vector<std::string>{};
  fs::directory_iterator it(dir, ec);
  if (ec) return fail("Failed to read history dir: " + ec.message());
  std::vector<std::pair<IsoWeek, std::string>> found;
  for (const fs::directory_entry& entry : it) {
    // Invalid bytes in a name become replacement characters, which do not parse as a number, so
    // such a file is skipped instead of failing the listing.
    std::string name = unicode::from_utf8_lossy(entry.path().filename().native());
    if (std::optional<IsoWeek> week = parse_week_file_name(name)) {
      found.emplace_back(*week, std::move(name));
    }
  }
  // Compares the parsed weeks, not the names, so an unpadded week number still sorts in its place.
  std::ranges::sort(found, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [week, name] : found) names.push_back(std::move(name));
  return names;
}

// Returns a copy the caller may change; view_week_file shares the cached records instead.
Result<std::vector<HistoryRecord>> read_week_file(const core::HostDirs& hosts,
                                                  std::string_view name) {
  Result<SharedRecords> records = view_week_file(hosts, name);
  if (!records) return fail(std::move(records.error()));
  return **records;
}

// The pointer is set whenever this succeeds; a missing or blank week gives an empty vector.
Result<SharedRecords> view_week_file(const core::HostDirs& hosts, std::string_view name) {
  Result<CachedWeek> week = read_parsed_week(hosts, name, Need::Records);
  if (!week) return fail(std::move(week.error()));
  return std::move(week->records);
}

Result<SharedSummary> read_week_summary(const core::HostDirs& hosts, std::string_view name) {
  Result<CachedWeek> week = read_parsed_week(hosts, name, Need::Summary);
  if (!week) return fail(std::move(week.error()));
  return std::move(week->summary);
}

// Replaces the whole week with `records`. The checks come before any write, so a refused record
// leaves the old file as it was.
Result<> write_week_file(const core::HostDirs& hosts, std::string_view name,
                         std::vector<HistoryRecord> records) {
  Result<fs::path> base = history_base_dir(hosts);
  if (!base) return fail(std::move(base.error()));
  const fs::path dir = history_dir(*base);
  if (Result<> made = core::ensure_directory(dir, "history dir"); !made) return made;
  const fs::path path = dir / std::string(name);
  // A record outside the kept years would go to a week file that is never listed again.
  for (const HistoryRecord& record : records) {
    if (!in_history_range(record.timestamp)) {
      return fail("Failed to write week file: " + out_of_history_range_error(record.timestamp));
    }
  }
  // A week without records has no file, so an empty list deletes it. A file that is already
  // missing is a success.
  if (records.empty()) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    parsed_weeks().forget(path);
    remove_stored_summary(path);
    return remove_file(path, "Failed to delete empty week file: ");
  }
  RecordArrayText array;
  for (const HistoryRecord& record : records) array.add(record);
  // The text is made from the records as given, before the repairs below. The cached copy is
  // repaired, as it would be had this text just been read.
  const std::string text = std::move(array).finish();
  Result<> written = os::with_file_lock(path, [&]() -> Result<> {
    // Leaving identical content alone keeps the file's version, so summaries already stored for it
    // remain usable.
    const bool unchanged = holds_already(path, text);
    if (!unchanged) {
      if (Result<> replaced = os::write_file_atomic(path, text, 0600); !replaced) {
        parsed_weeks().forget(path);
        return replaced;
      }
    }
    for (HistoryRecord& record : records) repair_record(record);
    // Still under the lock, so the stamp belongs to the text just written or compared, not to a
    // later write.
    if (std::optional<FileStamp> stamp = stamp_of(path)) {
      const CachedWeek week = parsed_weeks().store(path, *stamp, std::move(records));
      // An unchanged file costs an index write only when its summary is missing there.
      if (!unchanged || !read_stored_summary(path, *stamp)) {
        write_stored_summary(path, *stamp, week.summary);
      }
    }
    return {};
  });
  if (!written) return fail("Failed to write week file: " + written.error());
  return {};
}

// Adds one record, by extending the file where possible and otherwise by rewriting the week.
// Extending needs the file's current version in memory with at least one record; a new, empty or
// uncached week takes the second way.
Result<> append_to_week_file(const core::HostDirs& hosts, std::string_view name,
                             HistoryRecord record) {
  Result<fs::path> base = history_base_dir(hosts);
  if (!base) return fail(std::move(base.error()));
  const fs::path dir = history_dir(*base);
  if (Result<> made = core::ensure_directory(dir, "history dir"); !made) return made;
  const fs::path path = dir / std::string(name);
  if (!in_history_range(record.timestamp)) {
    return fail("Failed to write week file: " + out_of_history_range_error(record.timestamp));
  }
  RecordArrayText one;
  one.add(record);
  const std::string piece = std::move(one).finish();  // "[\n  {…}\n]"
  bool appended = false;
  Result<> written = os::with_file_lock(path, [&]() -> Result<> {
    const std::optional<FileStamp> stamp = stamp_of(path);
    // Only a week as the store read or wrote it, and still holding records, is added to.
    if (!stamp || !holds_records(path, *stamp)) return {};
    std::string added = ",";
    // Drops the opening bracket and the final newline and bracket, leaving a comma, a newline and
    // the indented record. For an 8-character "[\n  {}\n]" this takes 5 characters from position
    // 1.
    added.append(piece, 1, piece.size() - 3);
    // Three outcomes: an error ends the call, an empty value means nothing was appended and the
    // week is rewritten below, and a stamp is the file's new version.
    Result<std::optional<FileStamp>> now = append_in_place(path, *stamp, added);
    if (!now) {
      parsed_weeks().forget(path);
      return fail(std::move(now.error()));
    }
    if (!*now) return {};
    // Set before the cache is updated: the record is in the file from here on, and the rewrite
    // below would add it a second time.
    appended = true;
    // Memory still has the week under the stamp from before the addition, so that one finds it;
    // the extended records are then stored under the new stamp.
    std::optional<std::vector<HistoryRecord>> records = records_for_change(path, *stamp);
    if (!records) return {};
    repair_record(record);
    records->push_back(std::move(record));
    const CachedWeek week = parsed_weeks().store(path, **now, std::move(*records));
    write_stored_summary(path, **now, week.summary);
    return {};
  });
  if (!written) return fail("Failed to write week file: " + written.error());
  if (appended) return {};
  // The lock is released by now, as the read and the write below take it themselves. `record` is
  // still whole, since it is moved from only after a successful append.
  Result<std::vector<HistoryRecord>> week = read_week_file(hosts, name);
  if (!week) return fail(std::move(week.error()));
  week->push_back(std::move(record));
  return write_week_file(hosts, name, std::move(*week));
}

// Removes the records `drop` selects and returns them in file order. When the file is still the
// version that was read, their text is cut out of it; otherwise, or when every record goes, the
// week is written again.
Result<std::vector<HistoryRecord>> erase_from_week_file(
    const core::HostDirs& hosts, std::string_view name,
    const std::function<bool(const HistoryRecord&)>& drop) {
  Result<CachedWeek> week = read_parsed_week(hosts, name, Need::Records);
  if (!week) return fail(std::move(week.error()));
  // The share is moved out of `week`, so that later resetting `read` leaves the cache as the only
  // holder here.
  SharedRecords read = std::move(week->records);
  week->summary.reset();
  std::vector<HistoryRecord> dropped;
  std::vector<bool> keeps(read->size());
  for (std::size_t i = 0; i < read->size(); ++i) {
    // `drop` is asked once per record; its answers are reused for the text and for the cached
    // records, so the two cannot differ.
    keeps[i] = !drop((*read)[i]);
    if (!keeps[i]) dropped.push_back((*read)[i]);
  }
  if (dropped.empty()) return dropped;
  const auto kept_of = [&keeps](std::vector<HistoryRecord> records) {
    std::size_t at = 0;
    // The position is captured by reference because the algorithm may copy the predicate; each
    // copy must continue the same count.
    std::erase_if(records, [&](const HistoryRecord&) { return !keeps[at++]; });
    return records;
  };
  Result<fs::path> path = week_file_path(hosts, name);
  if (!path) return fail(std::move(path.error()));
  bool cut = false;
  Result<> written = os::with_file_lock(*path, [&]() -> Result<> {
    const std::optional<FileStamp> stamp = stamp_of(*path);
    // Still the version read above, so the records' places in its text are the places in `read`.
    const std::size_t count = read->size();
    const bool same = stamp && [&] {
      const std::optional<CachedWeek> cached = parsed_weeks().find(*path, *stamp);
      // Compares pointers, not contents: the very vector read above, cached under the file's
      // present stamp, shows that the file has not changed since.
      return cached && cached->records == read;
    }();
    // When every record is dropped, the rewrite below gets an empty list and deletes the file.
    if (!same || dropped.size() == count) return {};
    Result<std::string> text = os::read_file(*path, os::kHistoryFileLimit);
    if (!text) return {};
    const std::optional<std::string> rest =
        week_text_without(*text, count, [&](std::size_t i) { return keeps[i]; });
    if (!rest) return {};
    if (Result<> replaced = os::write_file_atomic(*path, *rest, 0600); !replaced) {
      parsed_weeks().forget(*path);
      return replaced;
    }
    // The file is changed now, so the rewrite must not run, whatever happens to the caches; it
    // would also need `read`, which is released next.
    cut = true;
    // Gives up this function's share, so that records_for_change can move the cached records
    // instead of copying them.
    read.reset();
    std::optional<std::vector<HistoryRecord>> records = records_for_change(*path, *stamp);
    const std::optional<FileStamp> now = stamp_of(*path);
    if (!records || !now) return {};
    const CachedWeek stored = parsed_weeks().store(*path, *now, kept_of(std::move(*records)));
    write_stored_summary(*path, *now, stored.summary);
    return {};
  });
  if (!written) return fail("Failed to write week file: " + written.error());
  if (!cut) {
    if (Result<> rewritten = write_week_file(hosts, name, kept_of(*read)); !rewritten) {
      return fail(std::move(rewritten.error()));
    }
  }
  return dropped;
}

// True when this call dealt with a legacy file, false when there was none. Each failure leaves the
// done flag unset, so the next call tries again.
Result<bool> migrate_legacy_history(const HistoryManager& manager) {
  if (g_legacy_done.load()) return false;
  Result<fs::path> base = history_base_dir(*manager.hosts);
  if (!base) return fail(std::move(base.error()));
  const fs::path legacy = *base / std::string(kLegacyFile);
  std::error_code ec;
  if (!fs::exists(legacy, ec)) {
    g_legacy_done = true;
    return false;
  }
  log::info(kHistoryTarget, "🔄 [History] Migrating legacy history.json to weekly files...");
  Result<std::optional<std::string>> text = read_locked(legacy);
  if (!text) return fail("Failed to read legacy history: " + text.error());
  // The file disappeared between the check above and the read.
  if (!*text) {
    g_legacy_done = true;
    return false;
  }
  std::vector<HistoryRecord> records;
  if (!ascii_blank(**text)) {
    Result<std::vector<HistoryRecord>> parsed = parse_records(**text);
    if (!parsed) return fail("Failed to parse legacy history: " + parsed.error());
    records = std::move(*parsed);
  }
  if (records.empty()) {
    if (Result<> removed = remove_file(legacy, "Failed to delete empty legacy file: "); !removed) {
      return fail(std::move(removed.error()));
    }
    g_legacy_done = true;
    return true;
  }
  auto groups = group_by_week(std::move(records));
  // Stops at the first week that fails. Weeks already merged stay, and a later run skips their
  // records by id.
  for (auto& [name, group] : groups) {
    if (Result<> written = merge_legacy_week(*manager.hosts, name, std::move(group)); !written) {
      return fail(std::move(written.error()));
    }
  }
  // The legacy file goes last, once every week is written, so a failure on the way leaves all its
  // records available.
  if (Result<> removed = remove_file(legacy, "Failed to delete legacy file after migration: ");
      !removed) {
    return fail(std::move(removed.error()));
  }
  g_legacy_done = true;
  log::info(kHistoryTarget, "✅ [History] Migration complete",
            {{"weeks", std::to_string(groups.size())}});
  return true;
}

// Hands the weeks to `visit` one at a time, newest week first, without gathering them. The
// reference is meant for the duration of the call. The count includes weeks that turned out empty.
Result<std::size_t> visit_history_weeks(
    const HistoryManager& manager,
    const std::function<void(const std::vector<HistoryRecord>&)>& visit) {
  // Opened before the migration, so that the index changes the migration makes belong to the same
  // batch.
  const StoredSummaryBatch batch;
  Result<std::vector<std::string>> names = migrated_week_files(manager);
  if (!names) return fail(std::move(names.error()));
  for (const std::string& name : *names) {
    Result<SharedRecords> week = view_week_file(*manager.hosts, name);
    if (!week) return fail(std::move(week.error()));
    visit(**week);
  }
  return names->size();
}

// The records come newest week first but in file order within each week; they are not sorted by
// time here.
Result<std::vector<HistoryRecord>> load_all_history_records(const HistoryManager& manager) {
  std::vector<HistoryRecord> records;
  Result<std::size_t> weeks = visit_history_weeks(
      manager, [&](const auto& week) { records.insert(records.end(), week.begin(), week.end()); });
  if (!weeks) return fail(std::move(weeks.error()));
  if (*weeks != 0) {
    log::info(kHistoryTarget, "📖 [History] loaded all history records",
              {{"records", std::to_string(records.size())}, {"weeks", std::to_string(*weeks)}});
  }
  return records;
}

Result<std::vector<SharedSummary>> load_history_summaries(const HistoryManager& manager) {
  const StoredSummaryBatch batch;
  Result<std::vector<std::string>> names = migrated_week_files(manager);
  if (!names) return fail(std::move(names.error()));
  std::vector<SharedSummary> summaries;
  summaries.reserve(names->size());
  for (const std::string& name : *names) {
    Result<SharedSummary> summary = read_week_summary(*manager.hosts, name);
    if (!summary) return fail(std::move(summary.error()));
    summaries.push_back(std::move(*summary));
  }
  return summaries;
}

// Narrows a search by id, session or the like to candidate weeks using summaries alone; the caller
// still has to look in those weeks for the record itself.
Result<std::vector<std::string>> weeks_that_may_hold(const HistoryManager& manager, RecordKey key,
                                                     std::string_view text) {
  const StoredSummaryBatch batch;
  Result<std::vector<std::string>> names = migrated_week_files(manager);
  if (!names) return fail(std::move(names.error()));
  std::vector<std::string> holding;
  for (const std::string& name : *names) {
    Result<SharedSummary> summary = read_week_summary(*manager.hosts, name);
    if (!summary) return fail(std::move(summary.error()));
    if ((*summary)->may_hold(key, text)) holding.push_back(name);
  }
  return holding;
}

// Chooses weeks by their summaries and then reads only those that can reach the page. With offset
// 10, limit 5 and weeks of 8, 6, 9 and 9 records that do not overlap in time, the first is skipped
// and the next two are read; their sorted records 2 to 6 are the page.
Result<std::vector<HistoryRecord>> load_history_page(const HistoryManager& manager,
                                                     std::size_t offset, std::size_t limit) {
  const StoredSummaryBatch batch;
  Result<std::vector<std::string>> names = migrated_week_files(manager);
  if (!names) return fail(std::move(names.error()));
  // Both sums stop at SIZE_MAX instead of wrapping. Offset 20 and limit 10 want 30 records, so
  // weeks are gathered until they hold 60.
  const std::size_t wanted = limit > SIZE_MAX - offset ? SIZE_MAX : offset + limit;
  const std::size_t enough = wanted > SIZE_MAX / 2 ? SIZE_MAX : wanted * 2;
  // The weeks the newest-first list is taken from: newest first, until they hold `enough`.
  std::vector<std::pair<const std::string*, SharedSummary>> weeks;
  std::size_t held = 0;
  for (const std::string& name : *names) {
    Result<SharedSummary> summary = read_week_summary(*manager.hosts, name);
    if (!summary) return fail(std::move(summary.error()));
    held += (*summary)->size();
    weeks.emplace_back(&name, std::move(*summary));
    if (held >= enough) break;
  }
  // later_newest[i]: the newest time of the weeks from i on.
  std::vector<std::optional<Timestamp>> later_newest(weeks.size() + 1);
  // Filled from the back. The extra last element stays empty, which all_newer accepts, so the
  // final week needs no special case.
  for (std::size_t i = weeks.size(); i-- > 0;) {
    later_newest[i] = newer_of(later_newest[i + 1], weeks[i].second->newest());
  }
  // Leading weeks whose records all come before the page, each newer than everything after it,
  // fill the first places of the sorted list and are left unread.
  std::size_t first = 0;
  std::size_t skipped = 0;
  std::size_t count = 0;
  std::optional<Timestamp> oldest;
  for (std::size_t j = 0; j < weeks.size(); ++j) {
    count += weeks[j].second->size();
    oldest = older_of(oldest, weeks[j].second->oldest());
    // This week contains the start of the page and has to be read.
    if (count > offset) break;
    // `oldest` covers all weeks so far, so two weeks that overlap each other can still be skipped
    // together once the second is newer than the rest.
    if (all_newer(oldest, later_newest[j + 1])) {
      first = j + 1;
      skipped = count;
    }
  }
  // Trailing weeks older than everything that fills the page are left unread as well.
  std::size_t last = weeks.size();
  // Starts from the skipped records, with `oldest` cleared, as only the weeks from `first` on are
  // judged here.
  count = skipped;
  oldest.reset();
  for (std::size_t m = first; m < weeks.size(); ++m) {
    count += weeks[m].second->size();
    oldest = older_of(oldest, weeks[m].second->oldest());
    // Enough records is not sufficient: a later week with a newer record could still push one into
    // the page. If no cut is found, every gathered week is read.
    if (count >= wanted && all_newer(oldest, later_newest[m + 1])) {
      last = m + 1;
      break;
    }
  }
  std::vector<HistoryRecord> records;
  for (std::size_t i = first; i < last; ++i) {
    Result<SharedRecords> week = view_week_file(*manager.hosts, *weeks[i].first);
    if (!week) return fail(std::move(week.error()));
    records.insert(records.end(), (*week)->begin(), (*week)->end());
  }
  sort_newest_first(records);
  // `skipped` cannot exceed `offset`, since the loop above stops before counting past it. An
  // offset beyond the end gives an empty page.
  const std::size_t begin = std::min(offset - skipped, records.size());
  // Limits the length before adding, so a huge `limit` cannot wrap the sum.
  const std::size_t end = begin + std::min(limit, records.size() - begin);
  return std::vector<HistoryRecord>(
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(begin)),
      std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(end)));
}

Result<std::vector<HistoryRecord>> load_recent_history_records(const HistoryManager& manager,
                                                               std::size_t limit) {
  return load_history_page(manager, 0, limit);
}

// Makes `records` the entire history: their weeks are written, and listed weeks that received none
// are deleted. The writes come first, so a failed one returns before any of those weeks is
// removed.
Result<> save_history_records(const core::HostDirs& hosts, std::vector<HistoryRecord> records) {
  const StoredSummaryBatch batch;
  const std::size_t count = records.size();
  auto groups = group_by_week(std::move(records));
  Result<std::vector<std::string>> listed = list_week_files(hosts);
  if (!listed) return fail(std::move(listed.error()));
  for (auto& [name, group] : groups) {
    if (Result<> written = write_week_file(hosts, name, std::move(group)); !written) return written;
  }
  for (const std::string& name : *listed) {
    // The groups' records were moved away by the writes, but their names remain and still tell
    // which weeks to keep.
    if (groups.contains(name)) continue;
    Result<fs::path> path = week_file_path(hosts, name);
    if (!path) return fail(std::move(path.error()));
    std::error_code ec;
    if (!fs::exists(*path, ec)) continue;
    remove_stored_summary(*path);
    if (Result<> removed = remove_file(*path, "Failed to delete empty week file: "); !removed) {
      return removed;
    }
  }
  log::info(kHistoryTarget, "💾 [History] persisted history records",
            {{"records", std::to_string(count)}, {"weeks", std::to_string(groups.size())}});
  return {};
}

void sort_newest_first(std::vector<HistoryRecord>& records) {
  // The order is found on the times alone, then each record is moved once: a record is large,
  // and a history of 100,000 of them would otherwise be moved some two million times.
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so records of equal time keep the order they came in. Times 3, 9, 5 give the order 1,
  // 2, 0.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return records[a].timestamp > records[b].timestamp;
  });
  // The indexes are still 0, 1, 2 and so on, so the records are already in order and none has to
  // be moved.
  if (std::ranges::is_sorted(order)) return;
  std::vector<HistoryRecord> sorted;
  sorted.reserve(records.size());
  for (std::size_t index : order) sorted.push_back(std::move(records[index]));
  records = std::move(sorted);
}

}  // namespace murmurpad::history

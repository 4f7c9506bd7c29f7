#include "history/week_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <set>

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;
using std::chrono::days;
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
  Result<std::string> bytes = os::with_file_lock(path, [&] { return os::read_file(path); });
  if (!bytes) return fail(std::move(bytes.error()));
  if (!unicode::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*bytes));
}

bool ascii_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Records grouped by week file, each group in input order.
std::map<std::string, std::vector<HistoryRecord>> group_by_week(
    const std::vector<HistoryRecord>& records) {
  std::map<std::string, std::vector<HistoryRecord>> groups;
  for (const HistoryRecord& record : records) {
    groups[week_file_name(record.timestamp)].push_back(record);
  }
  return groups;
}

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
  Result<std::vector<HistoryRecord>> existing = read_week_file(hosts, name);
  if (!existing) return fail(std::move(existing.error()));
  std::set<std::string> ids;
  for (const HistoryRecord& record : *existing) ids.insert(record.id);
  std::vector<HistoryRecord> merged = std::move(*existing);
  for (HistoryRecord& record : legacy) {
    if (ids.insert(record.id).second) merged.push_back(std::move(record));
  }
  return write_week_file(hosts, name, merged);
}

// What identifies one version of a file: every write replaces the file by a renamed new one.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size,
                   info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                   info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

// The records of week files as last read or written, by path and file version. Every dictation
// counts the records of every kept week; the cache spares parsing the weeks that did not change.
// A file that changed in any way (another process, an edit by hand) is read afresh.
class ParsedWeeks {
 public:
  std::optional<std::vector<HistoryRecord>> find(const fs::path& path, const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    auto found = weeks_.find(path.string());
    if (found == weeks_.end() || found->second.first != stamp) return std::nullopt;
    return found->second.second;
  }
  void store(const fs::path& path, const FileStamp& stamp, std::vector<HistoryRecord> records) {
    std::lock_guard lock(mutex_);
    if (weeks_.size() >= kMaxWeeks) weeks_.clear();
    weeks_[path.string()] = {stamp, std::move(records)};
  }
  void forget(const fs::path& path) {
    std::lock_guard lock(mutex_);
    weeks_.erase(path.string());
  }

 private:
  static constexpr std::size_t kMaxWeeks = 128;
  std::mutex mutex_;
  std::map<std::string, std::pair<FileStamp, std::vector<HistoryRecord>>> weeks_;
};

ParsedWeeks& parsed_weeks() {
  static ParsedWeeks weeks;
  return weeks;
}

struct WeekRead {
  fs::path path;
  std::vector<HistoryRecord> records;
  std::string parse_error;  // set when the file is there but does not parse
};

Result<WeekRead> read_week(const core::HostDirs& hosts, std::string_view name) {
  Result<fs::path> path = week_file_path(hosts, name);
  if (!path) return fail(std::move(path.error()));
  WeekRead read{.path = *path, .records = {}, .parse_error = {}};
  std::error_code ec;
  if (!fs::exists(*path, ec)) return read;
  // The version and the text are taken under the lock, so they belong together.
  std::optional<FileStamp> stamp;
  std::optional<std::vector<HistoryRecord>> cached;
  Result<std::string> text = os::with_file_lock(*path, [&]() -> Result<std::string> {
    stamp = stamp_of(*path);
    if (stamp) cached = parsed_weeks().find(*path, *stamp);
    if (cached) return std::string();
    Result<std::string> bytes = os::read_file(*path);
    if (bytes && !unicode::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
  });
  if (cached) {
    read.records = std::move(*cached);
    return read;
  }
  if (!text) return fail("Failed to read week file " + std::string(name) + ": " + text.error());
  if (ascii_blank(*text)) return read;
  Result<std::vector<HistoryRecord>> records = parse_records(*text);
  if (!records) {
    read.parse_error = "Failed to parse week file " + std::string(name) + ": " + records.error();
    return read;
  }
  for (HistoryRecord& record : *records) repair_record(record);
  if (stamp) parsed_weeks().store(*path, *stamp, *records);
  read.records = std::move(*records);
  return read;
}

std::optional<long long> read_integer(std::string_view text, bool allow_sign) {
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
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

IsoWeek iso_week(Timestamp time) {
  const sys_days day = std::chrono::floor<days>(time);
  const std::chrono::weekday weekday{day};
  const unsigned iso_day = weekday.iso_encoding();  // Monday 1 .. Sunday 7
  const sys_days thursday = day - days{iso_day - 1} + days{3};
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

std::optional<IsoWeek> parse_week_file_name(std::string_view name) {
  if (!name.ends_with(".json")) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - 5);
  const std::size_t split = stem.find("-W");
  if (split == std::string_view::npos || stem.find("-W", split + 2) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<long long> year = read_integer(stem.substr(0, split), true);
  const std::optional<long long> week = read_integer(stem.substr(split + 2), false);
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
  if (!fs::exists(dir, ec)) return std::vector<std::string>{};
  fs::directory_iterator it(dir, ec);
  if (ec) return fail("Failed to read history dir: " + ec.message());
  std::vector<std::pair<IsoWeek, std::string>> found;
  for (const fs::directory_entry& entry : it) {
    std::string name = unicode::from_utf8_lossy(entry.path().filename().native());
    if (std::optional<IsoWeek> week = parse_week_file_name(name)) {
      found.emplace_back(*week, std::move(name));
    }
  }
  std::ranges::sort(found, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [week, name] : found) names.push_back(std::move(name));
  return names;
}

Result<std::vector<HistoryRecord>> read_week_file(const core::HostDirs& hosts,
                                                  std::string_view name) {
  Result<WeekRead> read = read_week(hosts, name);
  if (!read) return fail(std::move(read.error()));
  if (!read->parse_error.empty()) return fail(std::move(read->parse_error));
  return std::move(read->records);
}

Result<std::vector<HistoryRecord>> read_week_file_for_append(const core::HostDirs& hosts,
                                                             std::string_view name) {
  Result<WeekRead> read = read_week(hosts, name);
  if (!read) return fail(std::move(read.error()));
  if (read->parse_error.empty()) return std::move(read->records);
  Result<fs::path> aside = core::move_aside_invalid(read->path);
  if (!aside) return fail(std::move(read->parse_error));
  log::warn(kHistoryTarget, "⚠️ [History] Unreadable week file " + std::string(name) +
                                " moved aside to " + aside->string() + ": " + read->parse_error);
  return std::vector<HistoryRecord>{};
}

Result<> write_week_file(const core::HostDirs& hosts, std::string_view name,
                         const std::vector<HistoryRecord>& records) {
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
  if (records.empty()) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    parsed_weeks().forget(path);
    return remove_file(path, "Failed to delete empty week file: ");
  }
  const std::string text = json::to_pretty(records_json(records));
  Result<> written = os::with_file_lock(path, [&]() -> Result<> {
    Result<> replaced = os::write_file_atomic(path, text, 0600);
    if (!replaced) {
      parsed_weeks().forget(path);
      return replaced;
    }
    std::vector<HistoryRecord> stored = records;
    for (HistoryRecord& record : stored) repair_record(record);
    if (std::optional<FileStamp> stamp = stamp_of(path)) {
      parsed_weeks().store(path, *stamp, std::move(stored));
    }
    return {};
  });
  if (!written) return fail("Failed to write week file: " + written.error());
  return {};
}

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
  auto groups = group_by_week(records);
  for (auto& [name, group] : groups) {
    if (Result<> written = merge_legacy_week(*manager.hosts, name, std::move(group)); !written) {
      return fail(std::move(written.error()));
    }
  }
  if (Result<> removed = remove_file(legacy, "Failed to delete legacy file after migration: ");
      !removed) {
    return fail(std::move(removed.error()));
  }
  g_legacy_done = true;
  log::info(kHistoryTarget, "✅ [History] Migration complete",
            {{"weeks", std::to_string(groups.size())}});
  return true;
}

Result<std::vector<HistoryRecord>> load_all_history_records(const HistoryManager& manager) {
  if (Result<bool> migrated = migrate_legacy_history(manager); !migrated) {
    return fail(std::move(migrated.error()));
  }
  Result<std::vector<std::string>> names = list_week_files(*manager.hosts);
  if (!names) return fail(std::move(names.error()));
  std::vector<HistoryRecord> records;
  for (const std::string& name : *names) {
    Result<std::vector<HistoryRecord>> week = read_week_file(*manager.hosts, name);
    if (!week) return fail(std::move(week.error()));
    std::ranges::move(*week, std::back_inserter(records));
  }
  if (!names->empty()) {
    log::info(
        kHistoryTarget, "📖 [History] loaded all history records",
        {{"records", std::to_string(records.size())}, {"weeks", std::to_string(names->size())}});
  }
  return records;
}

Result<std::vector<HistoryRecord>> load_recent_history_records(const HistoryManager& manager,
                                                               std::size_t limit) {
  if (Result<bool> migrated = migrate_legacy_history(manager); !migrated) {
    return fail(std::move(migrated.error()));
  }
  Result<std::vector<std::string>> names = list_week_files(*manager.hosts);
  if (!names) return fail(std::move(names.error()));
  std::vector<HistoryRecord> records;
  const std::size_t enough = limit > SIZE_MAX / 2 ? SIZE_MAX : limit * 2;
  for (const std::string& name : *names) {
    Result<std::vector<HistoryRecord>> week = read_week_file(*manager.hosts, name);
    if (!week) return fail(std::move(week.error()));
    std::ranges::move(*week, std::back_inserter(records));
    if (records.size() >= enough) break;
  }
  sort_newest_first(records);
  if (records.size() > limit) records.resize(limit);
  return records;
}

Result<> save_history_records(const core::HostDirs& hosts,
                              const std::vector<HistoryRecord>& records) {
  const auto groups = group_by_week(records);
  Result<std::vector<std::string>> listed = list_week_files(hosts);
  if (!listed) return fail(std::move(listed.error()));
  for (const auto& [name, group] : groups) {
    if (Result<> written = write_week_file(hosts, name, group); !written) return written;
  }
  for (const std::string& name : *listed) {
    if (groups.contains(name)) continue;
    Result<fs::path> path = week_file_path(hosts, name);
    if (!path) return fail(std::move(path.error()));
    std::error_code ec;
    if (!fs::exists(*path, ec)) continue;
    if (Result<> removed = remove_file(*path, "Failed to delete empty week file: "); !removed) {
      return removed;
    }
  }
  log::info(
      kHistoryTarget, "💾 [History] persisted history records",
      {{"records", std::to_string(records.size())}, {"weeks", std::to_string(groups.size())}});
  return {};
}

void sort_newest_first(std::vector<HistoryRecord>& records) {
  std::ranges::stable_sort(records, [](const HistoryRecord& a, const HistoryRecord& b) {
    return a.timestamp > b.timestamp;
  });
}

}  // namespace murmurpad::history

/*
 * Holds the last known version of each week file in one map, guarded by one mutex. A lookup
 * answers only for the exact stamp it is asked about, so a changed file misses and its entry is
 * replaced by the next store. Throughout, held_bytes_ equals the summed file sizes of the entries
 * that still have records.
 */
#include "history/week_cache.hpp"

#include <sys/stat.h>

namespace murmurpad::history {

namespace fs = std::filesystem;

FileStamp stamp_from(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, info.st_size,
                   info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                   info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

// Any failure of stat gives nullopt, not just a missing file.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp_from(info);
}

std::optional<CachedWeek> ParsedWeeks::find(const fs::path& path, const FileStamp& stamp) {
  std::lock_guard lock(mutex_);
  auto found = weeks_.find(path.string());
  if (found == weeks_.end() || found->second.stamp != stamp) return std::nullopt;
  found->second.last_used = ++uses_;
  return found->second.week;
}

CachedWeek ParsedWeeks::store(const fs::path& path, const FileStamp& stamp,
                              std::vector<HistoryRecord> records) {
  // Made before the records are moved away, and before the lock, so that other threads do not wait
  // for it.
  auto summary = std::make_shared<const WeekSummary>(summarize_week(records));
  // Not made const: take_records() hands the vector over once nothing else shares it.
  CachedWeek week{std::make_shared<std::vector<HistoryRecord>>(std::move(records)),
                  std::move(summary)};
  const std::string key = path.string();
  std::lock_guard lock(mutex_);
  Entry& entry = weeks_[key];
  // Takes the old version's size off the total while its stamp is still in the entry; overwriting
  // first would leave those bytes counted.
  release(entry);
  entry = Entry{.stamp = stamp, .week = week, .last_used = ++uses_};
  held_bytes_ += static_cast<std::size_t>(stamp.size);
  // The new week is counted first and exempt, so one week larger than the bound is still held.
  make_room(key);
  return week;
}

CachedWeek ParsedWeeks::store_summary(const fs::path& path, const FileStamp& stamp,
                                      SharedSummary summary) {
  // Without records the entry adds nothing to held_bytes_.
  CachedWeek week{nullptr, std::move(summary)};
  std::lock_guard lock(mutex_);
  Entry& entry = weeks_[path.string()];
  release(entry);
  entry = Entry{.stamp = stamp, .week = week, .last_used = ++uses_};
  return week;
}

void ParsedWeeks::forget(const fs::path& path) {
  std::lock_guard lock(mutex_);
  auto found = weeks_.find(path.string());
  if (found == weeks_.end()) return;
  release(found->second);
  weeks_.erase(found);
}

std::optional<std::vector<HistoryRecord>> ParsedWeeks::take_records(const fs::path& path,
                                                                    const FileStamp& stamp) {
  std::lock_guard lock(mutex_);
  auto found = weeks_.find(path.string());
  if (found == weeks_.end() || found->second.stamp != stamp) return std::nullopt;
  // Another holder gets its share only from here, under the mutex, or from a holder.
  const SharedRecords& held = found->second.week.records;
  // A count of one is the map's own share, so moving the vector out changes nothing another holder
  // sees.
  if (!held || held.use_count() != 1) return std::nullopt;
  std::vector<HistoryRecord> records =
      std::move(*std::const_pointer_cast<std::vector<HistoryRecord>>(held));
  release(found->second);
  weeks_.erase(found);
  return records;
}

// The caller holds the mutex. Entries without records return early, so a size is not subtracted
// twice.
void ParsedWeeks::release(Entry& entry) {
  if (!entry.week.records) return;
  held_bytes_ -= static_cast<std::size_t>(entry.stamp.size);
  entry.week.records.reset();
}

void ParsedWeeks::make_room(const std::string& keep) {
  while (held_bytes_ > kMaxHeldBytes) {
    Entry* oldest = nullptr;
    for (auto& [key, entry] : weeks_) {
      if (key == keep || !entry.week.records) continue;
      if (oldest == nullptr || entry.last_used < oldest->last_used) oldest = &entry;
    }
    // Only `keep` still has records; the bound is exceeded rather than looping on.
    if (oldest == nullptr) return;
    release(*oldest);
  }
}

ParsedWeeks& parsed_weeks() {
  static ParsedWeeks weeks;
  return weeks;
}

}  // namespace murmurpad::history

// The week files as last read or written, by path and file version, so that a file that did not
// change is not parsed again: every dictation's retention pass and the statistics look at every
// kept week. A file that changed in any way (another process, an edit by hand) has another version
// and is read afresh.
//
// The summary of every week file read stays (one per week name, at most the 6,900 weeks of the
// kept years); the parsed records stay for the weeks used last, within kMaxHeldBytes of week-file
// text (in memory the records take about as much as their text: some 18,000 records of ordinary
// length). Both are shared, never copied out and never changed once stored.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/history_record.hpp"
#include "history/week_summary.hpp"

namespace murmurpad::history {

// What identifies one version of a file: every write replaces the file by a renamed new one.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_from(const struct stat& info);
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

using SharedRecords = std::shared_ptr<const std::vector<HistoryRecord>>;
using SharedSummary = std::shared_ptr<const WeekSummary>;

struct CachedWeek {
  SharedRecords records;  // null once the records made room for others
  SharedSummary summary;
};

class ParsedWeeks {
 public:
  static constexpr std::size_t kMaxHeldBytes = 16 << 20;

  // What is kept of the file's version `stamp`; nullopt when nothing is.
  std::optional<CachedWeek> find(const std::filesystem::path& path, const FileStamp& stamp);
  // Keeps the records (repaired, as read) of the file's version `stamp` and their summary.
  CachedWeek store(const std::filesystem::path& path, const FileStamp& stamp,
                   std::vector<HistoryRecord> records);
  // Keeps the summary of the file's version `stamp` without its records (a stored summary).
  CachedWeek store_summary(const std::filesystem::path& path, const FileStamp& stamp,
                           SharedSummary summary);
  void forget(const std::filesystem::path& path);
  // Hands over the records of the file's version `stamp` for a change, when nothing else holds
  // them (no copy then), and forgets the file; nullopt, and nothing forgotten, otherwise.
  std::optional<std::vector<HistoryRecord>> take_records(const std::filesystem::path& path,
                                                         const FileStamp& stamp);

 private:
  struct Entry {
    FileStamp stamp;
    CachedWeek week;
    std::uint64_t last_used = 0;
  };
  // Drops the records of the weeks used longest ago until the held text fits the bound; the
  // records of `keep` stay.
  void make_room(const std::string& keep);
  void release(Entry& entry);

  std::mutex mutex_;
  std::map<std::string, Entry> weeks_;
  std::size_t held_bytes_ = 0;
  std::uint64_t uses_ = 0;
};

ParsedWeeks& parsed_weeks();

}  // namespace murmurpad::history

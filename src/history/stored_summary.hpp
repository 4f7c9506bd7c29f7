// The week summaries kept on disk beside the week files, so that a fresh process answers the
// statistics and an offset page without parsing every week: one index file
// ("history/summaries.index") holds the summary of every week file with the version of the file
// it was made from (inode, size and modification time), and ends in a checksum. The summary of a
// week whose file has another version (edited by hand, written by an older build or another
// process) is not used, and the week is read and its summary stored again; an index that is
// missing or damaged is made again the same way. The week files themselves are unchanged by any
// of this.
//
// The form is binary, little-endian. The file starts with the index as last written whole: the
// 8-byte magic, the number of weeks, then for each week in the order of their names: its name, its
// file's version, the counts, the languages and models, every record's time and id hash, the
// session hashes and the audio paths; then the hash of all of that. A save of a week appends its
// change after that, so that it costs what it changes: the change's length, the week's name,
// whether the week is kept, its version and summary when it is, and a hash of the change that
// continues the hash before it. A change cut short (a crash during its write) or damaged ends what
// is read: the changes before it hold, and the weeks changed after it are read from their files.
// Once the changes outgrow the index before them, the index is written whole again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "history/week_cache.hpp"
#include "history/week_summary.hpp"

namespace murmurpad::history {

struct IndexedWeek {
  FileStamp version;  // of the week file; only the inode, the size and the modification time
  SharedSummary summary;
  bool operator==(const IndexedWeek& other) const;
};
// By week file name ("2025-W01.json").
using SummaryIndex = std::map<std::string, IndexedWeek>;

// Where the index of a folder of week files is stored.
std::filesystem::path summary_index_path(const std::filesystem::path& history_dir);

// The index written whole.
std::string encode_summary_index(const SummaryIndex& index);
// The change of the week file `name` appended to an index whose bytes end in the hash `previous`:
// the week's version and summary, or its removal when `week` is null.
std::string encode_summary_change(std::string_view name, const IndexedWeek* week,
                                  std::uint64_t previous);

struct StoredIndex {
  SummaryIndex weeks;           // the index with the changes read after it
  std::size_t index_bytes = 0;  // the index written whole, at the start
  std::size_t used_bytes = 0;   // the index and the changes read
  std::uint64_t last_hash = 0;  // that ends the used bytes
};
// The index and the whole changes that follow it, when `bytes` start with a whole index; nullopt
// for anything else.
std::optional<StoredIndex> read_summary_index(std::string_view bytes);
// The weeks, when `bytes` are a whole index and whole changes only; nullopt for anything else.
std::optional<SummaryIndex> decode_summary_index(std::string_view bytes);

// The stored summary of the week file's version `week_version`; null when there is none that can
// be used.
SharedSummary read_stored_summary(const std::filesystem::path& week_file,
                                  const FileStamp& week_version);
// Stores the summary of the week file's version `week_version` (the caller holds the week file's
// lock). The change is appended to the index at once or, within a StoredSummaryBatch, when the
// batch ends; an index written whole is written atomically and private, as a cache
// (os/cache_file.hpp). An index that cannot be written is only logged: the next read makes the
// summaries again from the week files.
void write_stored_summary(const std::filesystem::path& week_file, const FileStamp& week_version,
                          SharedSummary summary);
// Removes the stored summary of a week file that is gone.
void remove_stored_summary(const std::filesystem::path& week_file);

// While one lives (on any thread), the index is checked against its file once and its changes are
// written once when the last one ends: an operation over every week reads and writes it a single
// time.
class StoredSummaryBatch {
 public:
  StoredSummaryBatch();
  ~StoredSummaryBatch();
  StoredSummaryBatch(const StoredSummaryBatch&) = delete;
  StoredSummaryBatch& operator=(const StoredSummaryBatch&) = delete;
};

}  // namespace murmurpad::history

// The week summaries kept on disk beside the week files, so that a fresh process answers the
// statistics and an offset page without parsing every week: one index file
// ("history/summaries.index") holds the summary of every week file with the version of the file
// it was made from (inode, size and modification time), and ends in a checksum. The summary of a
// week whose file has another version (edited by hand, written by an older build or another
// process) is not used, and the week is read and its summary stored again; an index that is
// missing or damaged is made again the same way. The week files themselves are unchanged by any
// of this.
//
// The form is binary, little-endian: the 8-byte magic, the number of weeks, then for each week in
// the order of their names: its name, its file's version, the counts, the languages and models,
// every record's time and id hash, the session hashes and the audio paths; last the hash of all
// of that.
#pragma once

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

std::string encode_summary_index(const SummaryIndex& index);
// The index, when `bytes` is a whole one; nullopt for anything else.
std::optional<SummaryIndex> decode_summary_index(std::string_view bytes);

// The stored summary of the week file's version `week_version`; null when there is none that can
// be used.
SharedSummary read_stored_summary(const std::filesystem::path& week_file,
                                  const FileStamp& week_version);
// Stores the summary of the week file's version `week_version` (the caller holds the week file's
// lock). The index is written atomically and private, as a cache (os/cache_file.hpp), at once or,
// within a StoredSummaryBatch, when the batch ends. An index that cannot be written is only
// logged: the next read makes the summaries again from the week files.
void write_stored_summary(const std::filesystem::path& week_file, const FileStamp& week_version,
                          SharedSummary summary);
// Removes the stored summary of a week file that is gone.
void remove_stored_summary(const std::filesystem::path& week_file);

// While one lives (on any thread), the index is checked against its file once and written once
// when the last one ends: an operation over every week reads and writes it a single time.
class StoredSummaryBatch {
 public:
  StoredSummaryBatch();
  ~StoredSummaryBatch();
  StoredSummaryBatch(const StoredSummaryBatch&) = delete;
  StoredSummaryBatch& operator=(const StoredSummaryBatch&) = delete;
};

}  // namespace murmurpad::history

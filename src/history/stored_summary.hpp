// The week summaries kept on disk beside the week files ("history/summaries/2025-W01.summary"),
// so that a fresh process answers the statistics and an offset page without parsing every week.
// A stored summary names the version of the week file it was made from (inode, size and
// modification time) and ends in a checksum; one that is missing, damaged or made from another
// version of its week file (edited by hand, written by an older build) is not used, and the week
// is read and its summary written again. The week files themselves are unchanged by any of this.
//
// The form is binary, little-endian: the 8-byte magic, the week file's version, the counts, the
// languages and models, every record's time and id hash, the session hashes, the audio paths, and
// the FNV-1a hash of all of that.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "history/week_cache.hpp"
#include "history/week_summary.hpp"

namespace murmurpad::history {

// Where the summary of a week file is stored.
std::filesystem::path stored_summary_path(const std::filesystem::path& week_file);

std::string encode_summary(const FileStamp& week_version, const WeekSummary& summary);
// The summary, when `bytes` is a whole stored summary of the week file's version `week_version`.
std::optional<WeekSummary> decode_summary(std::string_view bytes, const FileStamp& week_version);

// The stored summary of the week file's version `week_version`; nullopt when there is none that
// can be used.
std::optional<WeekSummary> read_stored_summary(const std::filesystem::path& week_file,
                                               const FileStamp& week_version);
// Stores the summary of the week file's version `week_version`, atomically and private, as a cache
// (os/cache_file.hpp); the caller holds the week file's lock. A summary that cannot be written is
// only logged: the next read makes it again from the week file.
void write_stored_summary(const std::filesystem::path& week_file, const FileStamp& week_version,
                          const WeekSummary& summary);
// Removes the stored summary of a week file that is gone.
void remove_stored_summary(const std::filesystem::path& week_file);

}  // namespace murmurpad::history

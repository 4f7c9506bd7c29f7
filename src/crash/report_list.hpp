// The crash directory's reports as the pages list and export them: the crash logs and dumps that
// the scan recognises, newest first, with the crash time read from each log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::crash {

using FileTime = std::chrono::system_clock::time_point;

struct CrashLogFile {
  std::string crash_id;  // the name between "crash-" and ".log", trimmed
  std::string file_name;
  std::filesystem::path path;
  std::optional<FileTime> modified;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> timestamp_utc;  // the log's "timestamp_utc:" line
};

struct MinidumpFile {
  std::string file_name;
  std::filesystem::path path;
  std::optional<FileTime> modified;
  std::uint64_t size_bytes = 0;
};

struct CrashDirListing {
  std::vector<CrashLogFile> crash_logs;
  std::vector<MinidumpFile> minidumps;
};

// The crash directory; "Failed to locate crash directory" when no home or private temporary
// directory can be found.
Result<std::filesystem::path> crash_reports_dir();

// Regular files (links to them too) named like crash logs and dumps, each kind sorted newest
// first (no time counts as 1970; equal times keep the directory's order). A missing directory
// lists nothing; one that cannot be opened fails with "Failed to read crash directory: <cause>".
Result<CrashDirListing> read_crash_dir(const std::filesystem::path& dir);

// The value of the first "timestamp_utc:" line with a value within the first 64 lines.
std::optional<std::string> read_crash_timestamp(const std::filesystem::path& log);

// RFC 3339 in UTC with "+00:00", the fraction as short as its nanoseconds allow (none, 3, 6 or 9
// digits); nullopt before 1970.
std::optional<std::string> rfc3339_utc(FileTime time);

// {"directory", "crash_logs", "minidumps"} as the pages read it.
nlohmann::ordered_json crash_reports_json(const std::filesystem::path& dir,
                                          const CrashDirListing& listing);

}  // namespace murmurpad::crash

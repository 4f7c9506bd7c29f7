// The files of the log directory: where it is, which files are logs, the newest one, and the
// removal of old ones at start.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "runtime/result.hpp"

namespace murmurpad::log {

inline constexpr std::size_t kKeptLogFiles = 10;
inline constexpr std::chrono::seconds kLogRetention{604'800};   // 7 days
inline constexpr std::uintmax_t kLogBudgetBytes = 209'715'200;  // 200 MiB

// ${XDG_STATE_HOME:-~/.local/state}/com.murmurpad.app/logs, not created; without a home
// directory "无法获取日志目录: unknown path".
Result<std::filesystem::path> log_directory_path();

// True when the file's metadata can be read (following links): it exists for our purposes.
bool metadata_readable(const std::filesystem::path& path);

// A log file has the extension "log" and a stem that starts with "murmurpad"
// ("murmurpad.2026-01-31.log", not "murmurpad.log.old" nor "other.log").
bool is_log_file_name(const std::filesystem::path& path);

// The regular log file with the latest modification time (the first listed among equal
// times), or nullopt.
std::optional<std::filesystem::path> find_latest_log_file(const std::filesystem::path& dir);

// Keeps, newest first, a log file while it is among the first ten, younger than seven days and
// within 200 MiB together with the files kept before it; deletes the others.
void prune_log_files_in(const std::filesystem::path& dir,
                        std::chrono::system_clock::time_point now);

// The same for the application's log directory, at start-up.
Result<> prune_old_log_files();

}  // namespace murmurpad::log

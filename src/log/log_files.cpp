/*
 * Locates the application's log directory, finds the newest log file in a directory, and deletes
 * log files beyond the limits on count, age and total size. Searching and pruning start from the
 * same listing, so they agree on what counts as a log file. Nothing is remembered between calls;
 * the directory is read afresh.
 */
#include "log/log_files.hpp"

#include <algorithm>
#include <vector>

#include "os/app_identity.hpp"
#include "os/dirs.hpp"

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;

struct LogFile {
  fs::path path;
  fs::file_time_type modified;
  std::uintmax_t size;
};

// Regular log files (following links) in listing order; entries that cannot be read are left
// out, and a modification time that cannot be read counts as the Unix epoch.
std::vector<LogFile> list_log_files(const fs::path& dir) {
  std::vector<LogFile> files;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return files;
  // On an error increment(ec) yields the end iterator, so a listing that breaks off returns the
  // files found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (!is_log_file_name(path)) continue;
    std::error_code entry_ec;
    const auto status = fs::status(path, entry_ec);
    if (entry_ec || !fs::is_regular_file(status)) continue;
    const auto size = fs::file_size(path, entry_ec);
    if (entry_ec) continue;
    auto modified = fs::last_write_time(path, entry_ec);
    if (entry_ec) {
      // The epoch lies far behind a present-day cutoff, so pruning deletes such a file.
      modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    }
    files.push_back({path, modified, size});
  }
  return files;
}

}  // namespace

Result<fs::path> log_directory_path() {
  auto dir = os::app_log_dir(os::kAppIdentifier);
  if (!dir) return fail("无法获取日志目录: unknown path");
  return std::move(*dir);
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  static_cast<void>(fs::status(path, ec));
  return !ec;
}

bool is_log_file_name(const fs::path& path) {
  return path.extension() == ".log" && path.stem().string().starts_with("murmurpad");
}

std::optional<fs::path> find_latest_log_file(const fs::path& dir) {
  std::optional<LogFile> latest;
  for (auto& file : list_log_files(dir)) {
    if (!latest || file.modified > latest->modified) latest = std::move(file);
  }
  if (!latest) return std::nullopt;
  return latest->path;
}

void prune_log_files_in(const fs::path& dir, std::chrono::system_clock::time_point now) {
  auto files = list_log_files(dir);
  std::stable_sort(files.begin(), files.end(),
                   [](const LogFile& a, const LogFile& b) { return a.modified > b.modified; });
  const auto cutoff = fs::file_time_type::clock::from_sys(now - kLogRetention);
  std::uintmax_t kept_bytes = 0;
  for (std::size_t position = 0; position < files.size(); ++position) {
    const auto& file = files[position];
    // The position counts deleted files too, but kept_bytes does not: with recent files of 150,
    // 100 and 40 MiB the second is deleted (250 in total) and the third still kept (190).
    const bool keep = position < kKeptLogFiles && file.modified >= cutoff &&
                      kept_bytes + file.size <= kLogBudgetBytes;
    if (keep) {
      kept_bytes += file.size;
    } else {
      std::error_code ignored;
      // A file that cannot be deleted does not stop the loop. For a symbolic link the link goes,
      // not its target.
      fs::remove(file.path, ignored);
    }
  }
}

Result<> prune_old_log_files() {
  auto dir = log_directory_path();
  if (!dir) return fail(dir.error());
  prune_log_files_in(*dir, std::chrono::system_clock::now());
  return {};
}

}  // namespace murmurpad::log

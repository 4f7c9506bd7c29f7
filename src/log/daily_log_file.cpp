/*
 * Appends log lines to one file per UTC day and limits how many such files stay in the directory.
 * DailyLogFile::open yields an object whose file is already open, or an error. From then on
 * write_line compares the name for the current date with name_ and goes through open_for again
 * when they differ, which clears surplus files before opening. Problems after that first opening
 * go to standard error instead of the caller. No lock is taken here, so calls on one object must
 * not overlap.
 */
#include "log/daily_log_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "murmurpad";
constexpr std::string_view kSuffix = "log";

// Creation (birth) time where the file system records it, else the modification time.
std::chrono::nanoseconds creation_time(const fs::path& path) {
  struct statx info {};
  // A failed query yields zero, which sorts as the oldest time, so such a file is among the first
  // to be removed.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return {};
  const auto& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  return std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec};
}

// Writes to standard error directly, because a record logged from here could come back to this
// same file. One call carries the whole line.
void report(std::string_view what, const std::string& cause) {
  const std::string line = fmt::format("murmurpad log writer: {}: {}\n", what, cause);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string daily_log_file_name(std::chrono::system_clock::time_point time) {
  const std::time_t whole = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  // tm_year counts from 1900 and tm_mon from 0: January 2026 arrives as 126 and 0 and becomes
  // 2026-01.
  return fmt::format("{}.{:04}-{:02}-{:02}.{}", kPrefix, utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, kSuffix);
}

void remove_surplus_log_files(const fs::path& dir, std::size_t keep_at_most) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    report("cannot list " + dir.string(), ec.message());
    return;
  }
  std::vector<std::pair<std::chrono::nanoseconds, fs::path>> files;
  // A failed increment turns the iterator into the end iterator, so the loop stops with ec set;
  // the files found so far are still considered below.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
    if (!it->is_regular_file(ec)) continue;
    files.emplace_back(creation_time(it->path()), it->path());
  }
  if (ec) report("cannot list " + dir.string(), ec.message());
  if (files.size() < keep_at_most) return;
  // Pairs compare by time first and by path second, so files with equal times are still removed in
  // a fixed order.
  std::sort(files.begin(), files.end());
  // With ten files and a limit of 10 this gives 10 - 9 = 1, which leaves nine and room for the
  // file about to be opened. The early return above keeps the unsigned subtraction from wrapping
  // when there are fewer files.
  const std::size_t surplus = files.size() - (keep_at_most - 1);
  for (std::size_t i = 0; i < surplus; ++i) {
    // A false result without an error means the file was already gone, which needs no report.
    if (!fs::remove(files[i].second, ec) && ec) {
      report("cannot remove " + files[i].second.string(), ec.message());
    }
  }
}

DailyLogFile::DailyLogFile(fs::path dir, Clock clock)
    : dir_(std::move(dir)), clock_(std::move(clock)) {}

Result<std::unique_ptr<DailyLogFile>> DailyLogFile::open(fs::path dir, Clock clock) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<DailyLogFile> file(new DailyLogFile(std::move(dir), std::move(clock)));
  if (auto opened = file->open_for(daily_log_file_name(file->clock_())); !opened) {
    return fail(opened.error());
  }
  return file;
}

Result<> DailyLogFile::open_for(const std::string& name) {
  remove_surplus_log_files(dir_, kMaxDailyLogFiles);
  const fs::path path = dir_ / name;
  // The lines name files and lengths of dictations: the file is made private before anything is
  // written to it, whatever the umask, and a file an older version opened up is closed again.
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  try {
    file_.open(path);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // Set only after the file has opened. After a failure the old name stays, so the next write_line
  // sees a difference again and retries; the line that met the failure is dropped.
  name_ = name;
  return {};
}

void DailyLogFile::write_line(std::string_view line) {
  const std::string name = daily_log_file_name(clock_());
  // Any difference switches files, so a clock set back across midnight returns to the earlier
  // day's file.
  if (name != name_) {
    if (auto opened = open_for(name); !opened) {
      report("cannot open " + (dir_ / name).string(), opened.error());
      return;
    }
  }
  spdlog::memory_buf_t buffer;
  buffer.append(line.data(), line.data() + line.size());
  buffer.push_back('\n');
  try {
    file_.write(buffer);
  } catch (const std::exception& e) {
    report("cannot write", e.what());
  }
}

void DailyLogFile::flush() {
  try {
    file_.flush();
  } catch (const std::exception& e) {
    report("cannot flush", e.what());
  }
}

fs::path DailyLogFile::current_path() const {
  return dir_ / name_;
}

}  // namespace murmurpad::log

// Writing one crash log, "crash-<uuid>.log", into the crash directory. Everything here except
// CrashSite's constructor and describe_crash_log_failure is async-signal-safe: no allocation and
// no locks, only system calls (mkdir, open, write, close, getrandom) on memory prepared when
// crash capture was installed, so the fatal-signal handler writes logs the same way the panic
// hook does.
#pragma once

#include <climits>
#include <filesystem>
#include <string>
#include <string_view>

#include "crash/crash_build_info.hpp"
#include "crash/timestamp.hpp"

namespace murmurpad::crash {

inline constexpr int kMaxBacktraceFrames = 64;
inline constexpr int kCrashIdAttempts = 5;

// What every crash log of this process shares, formatted in advance: the directory and the
// build lines.
class CrashSite {
 public:
  // Also loads what the first backtrace would otherwise load lazily, so that taking one later
  // inside a signal handler allocates nothing.
  CrashSite(const std::filesystem::path& dir, const BuildInfo& build);
  const std::string& dir() const { return dir_; }
  const std::string& build_lines() const { return build_lines_; }

 private:
  std::string dir_;
  std::string build_lines_;
};

// One crash, as the log records it.
struct CrashEvent {
  std::string_view thread;
  std::string_view payload;
  std::string_view file;  // empty when the location is unknown
  unsigned line = 0;
  CrashTimestamp time;
  void* const* frames = nullptr;
  int frame_count = 0;
};

enum class CrashLogStep { none, create_dir, make_id, open, write };

struct CrashLogResult {
  CrashLogStep failed_step = CrashLogStep::none;
  int error_number = 0;
  char crash_id[37] = {};
  char path[PATH_MAX] = {};
  bool written() const { return failed_step == CrashLogStep::none; }
};

// Creates the directory (0700) with its parents, then a new file (0600, never an existing one:
// up to five fresh random ids) and writes the log. What was written before a write error stays.
CrashLogResult write_crash_log(const CrashSite& site, const CrashEvent& event) noexcept;

// The cause of a failed write, for the log record.
std::string describe_crash_log_failure(const CrashSite& site, const CrashLogResult& result);

// Marks the calling thread as reporting a crash; false when it already is (a crash inside the
// crash report, or the abort that follows a reported panic), and then nothing more is written.
// The mark is never cleared: a thread that reports a crash does not survive it.
bool begin_crash_report() noexcept;

// The site of the installed crash capture, or nullptr before it is installed. A site, once
// installed, is never freed: a crash on another thread may still be reading it.
void set_installed_crash_site(const CrashSite* site) noexcept;
const CrashSite* installed_crash_site() noexcept;

CrashTimestamp crash_time_now() noexcept;
int capture_backtrace(void** frames, int max_frames) noexcept;

}  // namespace murmurpad::crash

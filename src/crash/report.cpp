/*
 * Writes a crash log using system calls on stack buffers and on text formatted earlier.
 * write_crash_log creates the directory, opens a file under a random id, sends the header through
 * FdOut and lets the backtrace go straight to the descriptor. A failure is kept as a step and an
 * errno in CrashLogResult, which describe_crash_log_failure turns into text later, outside a
 * signal handler. Threads share the atomic pointer to the installed CrashSite, while the reporting
 * mark belongs to each thread. A reporter takes that mark with begin_crash_report before it
 * writes.
 */
#include "crash/report.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace murmurpad::crash {
namespace {

// Initial-exec TLS is a fixed offset from the thread pointer: reading it in a signal handler
// never allocates.
[[gnu::tls_model("initial-exec")]] thread_local bool t_reporting = false;

constexpr std::size_t kCrashIdBytes = 16;

// Atomic, so a thread that crashes during installation loads either nullptr or a pointer to a
// fully built site.
std::atomic<const CrashSite*> g_installed_site{nullptr};

// Retries interrupted and partial writes; 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write is normal: if 1000 of 1024 bytes went out, the loop goes round again for the
    // last 24.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Collects small pieces into few write calls; the first error sticks and stops the output.
class FdOut {
 public:
  explicit FdOut(int fd) : fd_(fd) {}

  // Text longer than the free space is split. With 100 bytes used, a 1500-byte payload fills the
  // remaining 924, is flushed, and leaves 576 in the buffer. The caller must flush once more at
  // the end.
  void put(std::string_view text) noexcept {
    while (!text.empty() && error_ == 0) {
      if (used_ == sizeof buffer_) flush();
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }

  void put_number(unsigned value) noexcept {
    char digits[16];
    std::size_t start = sizeof digits;
    // Digits are filled in from the end of the array, and do-while makes 0 come out as "0" instead
    // of nothing.
    do {
      digits[--start] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    put({digits + start, sizeof digits - start});
  }

  void flush() noexcept {
    if (error_ == 0) error_ = write_all(fd_, buffer_, used_);
    // Emptied even after an error: the text is dropped, and error_ stops put from taking more.
    used_ = 0;
  }

  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::size_t used_ = 0;
  char buffer_[1024];
};

// mkdir -p with 0700 for every directory it makes.
int make_directories(const std::string& dir) noexcept {
  char path[PATH_MAX];
  if (dir.size() >= sizeof path) return ENAMETOOLONG;
  std::memcpy(path, dir.c_str(), dir.size() + 1);
  // Starts at 1 so that the leading slash of an absolute path is not cut to an empty name. For
  // "/a/b" the loop makes "/a" and the mkdir after it makes "/a/b".
  for (std::size_t i = 1; path[i] != '\0'; ++i) {
    if (path[i] != '/') continue;
    path[i] = '\0';
    ::mkdir(path, 0700);  // a failure here shows in the last mkdir
    path[i] = '/';
  }
  // EEXIST is the usual case after the first crash. If the name belongs to something other than a
  // directory, the later open fails and reports it.
  if (::mkdir(path, 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// A random (version 4, RFC 4122 variant) UUID in lower-case hyphenated form.
int make_crash_id(char (&out)[37]) noexcept {
  unsigned char bytes[kCrashIdBytes];
  std::size_t filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from what
  // is already filled.
  while (filled < kCrashIdBytes) {
    const ssize_t n = ::getrandom(bytes + filled, kCrashIdBytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(n);
  }
  // The high four bits of byte 6 become the version and the top two bits of byte 8 the variant:
  // 0xAB turns into 0x4B, and 0xFF into 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = 0;
  for (std::size_t i = 0; i < kCrashIdBytes; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits, 4 hyphens and
    // the terminator fill the 37 chars exactly.
    if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
    out[at++] = kHex[bytes[i] >> 4];
    out[at++] = kHex[bytes[i] & 0x0F];
  }
  out[at] = '\0';
  return 0;
}

// result.path = <dir>/crash-<id>.log; false when that does not fit.
bool name_crash_log(const CrashSite& site, CrashLogResult& result) noexcept {
  char* out = result.path;
  std::size_t room = sizeof result.path;
  for (const std::string_view part :
       {std::string_view(site.dir()), std::string_view("/crash-"),
        std::string_view(result.crash_id), std::string_view(".log")}) {
    // ">=" keeps one byte back for the terminator. result.path starts zeroed, so after a failure
    // it still ends properly behind the parts already copied.
    if (part.size() >= room) return false;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
    room -= part.size();
  }
  *out = '\0';
  return true;
}

// Creates a file under a fresh name: its descriptor, or -1 with the result's failure set.
int create_crash_log(const CrashSite& site, CrashLogResult& result) noexcept {
  int error = 0;
  for (int attempt = 0; attempt < kCrashIdAttempts; ++attempt) {
    error = make_crash_id(result.crash_id);
    if (error != 0) {
      result.failed_step = CrashLogStep::make_id;
      result.error_number = error;
      return -1;
    }
    // Each id has the same length, so another attempt could not make the name fit.
    if (!name_crash_log(site, result)) {
      error = ENAMETOOLONG;
      break;
    }
    // O_EXCL turns a name already taken into EEXIST, the only error worth a new id. After the last
    // attempt that EEXIST is what gets reported.
    const int fd = ::open(result.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return fd;
    error = errno;
    if (error != EEXIST) break;
  }
  result.failed_step = CrashLogStep::open;
  result.error_number = error;
  return -1;
}

// The id and time come before the free-form payload: read_crash_timestamp searches only the first
// 64 lines and takes the first match, so a long payload, or one containing the same key, must not
// come first.
void write_lines(FdOut& out, const CrashSite& site, const CrashEvent& event,
                 const CrashLogResult& result) noexcept {
  out.put("crash_id: ");
  out.put(result.crash_id);
  out.put("\ntimestamp_utc: ");
  out.put(event.time.view());
  out.put("\n");
  out.put(site.build_lines());
  out.put("thread: ");
  out.put(event.thread);
  out.put("\nlocation: ");
  if (event.file.empty()) {
    out.put("<unknown>");
  } else {
    out.put(event.file);
    out.put(":");
    out.put_number(event.line);
  }
  out.put("\npayload:\n");
  out.put(event.payload);
  out.put("\n\nbacktrace:\n");
  // Written only when write_crash_log will add no frames of its own after this text.
  if (event.frame_count <= 0) out.put("<no frames>\n");
}

}  // namespace

CrashSite::CrashSite(const std::filesystem::path& dir, const BuildInfo& build)
    : dir_(dir.string()) {
  const std::pair<std::string_view, const std::string&> lines[] = {
      {"app_version", build.app_version},       {"git_commit", build.git_commit},
      {"build_time_utc", build.build_time_utc}, {kCompilerVersionKey, build.compiler_version},
      {"target_triple", build.target_triple},
  };
  // The strings are built here, ahead of a crash, because appending allocates and a signal handler
  // must not.
  for (const auto& [key, value] : lines) {
    build_lines_.append(key).append(": ").append(value).append("\n");
  }
  // The captured frame is thrown away; the call is made for its loading side effect.
  void* frames[1];
  capture_backtrace(frames, 1);
}

CrashLogResult write_crash_log(const CrashSite& site, const CrashEvent& event) noexcept {
  CrashLogResult result;
  if (const int error = make_directories(site.dir()); error != 0) {
    result.failed_step = CrashLogStep::create_dir;
    result.error_number = error;
    return result;
  }
  const int fd = create_crash_log(site, result);
  if (fd < 0) return result;

  FdOut out(fd);
  write_lines(out, site, event, result);
  // backtrace_symbols_fd writes directly to the descriptor, so the buffered header must go out
  // first or the frames would land ahead of it.
  out.flush();
  int error = out.error();
  if (error == 0 && event.frame_count > 0) {
    ::backtrace_symbols_fd(event.frames, event.frame_count, fd);
  }
  // An earlier write error takes precedence over one from close. EINTR is ignored because Linux
  // has released the descriptor by then, and a second close could hit another thread's file.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    result.failed_step = CrashLogStep::write;
    result.error_number = error;
  }
  return result;
}

// Builds strings and so allocates; keep it out of signal handlers. A result without a failure
// gives an empty string.
std::string describe_crash_log_failure(const CrashSite& site, const CrashLogResult& result) {
  const std::string cause = std::generic_category().message(result.error_number);
  switch (result.failed_step) {
    case CrashLogStep::create_dir:
      return "Failed to create crash directory " + site.dir() + ": " + cause;
    case CrashLogStep::make_id:
      return "Failed to make a crash id: " + cause;
    case CrashLogStep::open:
      return "Failed to create crash log " + std::string(result.path) + ": " + cause;
    case CrashLogStep::write:
      return "Failed to write crash log " + std::string(result.path) + ": " + cause;
    case CrashLogStep::none:
      break;
  }
  return {};
}

// Because the mark is per thread, a crash on a second thread can still be reported while the first
// is writing.
bool begin_crash_report() noexcept {
  if (t_reporting) return false;
  t_reporting = true;
  return true;
}

void set_installed_crash_site(const CrashSite* site) noexcept {
  g_installed_site.store(site);
}

const CrashSite* installed_crash_site() noexcept {
  return g_installed_site.load();
}

CrashTimestamp crash_time_now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return format_crash_timestamp(now.tv_sec, now.tv_nsec);
}

int capture_backtrace(void** frames, int max_frames) noexcept {
  return ::backtrace(frames, max_frames);
}

}  // namespace murmurpad::crash

/*
 * Replaces files as a whole and reads them with a size limit. A write goes to a temporary file
 * beside the target, which is then renamed over it, so a reader sees the old content or the new
 * but no mixture. write_file_atomic and write_cache_file share that path and differ in flushing
 * and in who picks the mode. atomic_temp_target_name undoes the naming of the temporary files, so
 * the two have to change together. Errors come back as values.
 */
#include "os/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "os/cache_file.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempInfix = ".tmp-";
// The width of a 64-bit number in hex, as {:016x} prints it in write_atomic.
constexpr std::size_t kTempSuffixDigits = 16;

std::unexpected<std::string> fail_errno(std::string_view operation, const fs::path& path,
                                        int error) {
  return fail(fmt::format("{} {}: {}", operation, path.string(), std::strerror(error)));
}

// O_EXCL is what keeps the name unique; the randomness only makes it hard to predict.
std::uint64_t random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t value = 0;
  // A call interrupted by a signal is repeated. After another error the value stays 0, and the
  // process id and counter still tell names apart.
  while (::getrandom(&value, sizeof value, 0) < 0 && errno == EINTR) {
  }
  return value ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
}

Result<> write_all(int fd, const fs::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered; the view is moved on by that count and the rest is
    // tried again.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes, flushes (unless told not to) and closes the open temporary file.
Result<> fill_temp(int fd, const fs::path& temp, std::string_view bytes, mode_t mode, bool flush) {
  // The mode given to open is reduced by the umask, so 0666 could end up as 0644; fchmod sets it
  // exactly.
  if (::fchmod(fd, mode) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail_errno("fchmod", temp, error);
  }
  if (auto written = write_all(fd, temp, bytes); !written) {
    ::close(fd);
    return written;
  }
  // The content must reach the disk before the rename does, or a crash could leave the target's
  // name on an empty or partial file.
  if (flush && ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail_errno("fsync", temp, error);
  }
  if (::close(fd) != 0) return fail_errno("close", temp, errno);
  return {};
}

// Makes the rename itself durable. The new content is already in place by then, so a failure
// here is not reported as a failed write.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<> write_atomic(const fs::path& path, std::string_view bytes, mode_t mode, bool flush) {
  // The temporary file has to be in the target's directory, since rename does not work across file
  // systems. A bare "a.json" uses ".".
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = path.filename().string();

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // For "a.json" this gives a name like ".a.json.tmp-00000000000000ff".
    temp = dir / fmt::format(".{}{}{:016x}", name, kTempInfix, random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // A name already taken is retried with a new suffix, nine attempts in all; other errors end
    // the loop at once.
    if (fd < 0 && (errno != EEXIST || attempt == 8)) return fail_errno("open", temp, errno);
  }

  // fill_temp has closed the descriptor on each of its paths, so only the file is left to remove.
  if (auto filled = fill_temp(fd, temp, bytes, mode, flush); !filled) {
    ::unlink(temp.c_str());
    return filled;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail_errno("rename", path, error);
  }
  if (flush) sync_directory(dir);
  return {};
}

}  // namespace

Result<> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  return write_atomic(path, bytes, mode, true);
}

Result<> write_cache_file(const fs::path& path, std::string_view bytes) {
  return write_atomic(path, bytes, 0600, false);
}

std::optional<std::string> atomic_temp_target_name(std::string_view temp_name) {
  const std::size_t tail = kTempInfix.size() + kTempSuffixDigits;
  // The infix and digits take 5 + 16 = 21 characters. Requiring more than 22 leaves at least one
  // for the target's name and keeps the subtractions below from wrapping.
  if (temp_name.size() <= 1 + tail || temp_name.front() != '.') return std::nullopt;
  const std::string_view suffix = temp_name.substr(temp_name.size() - kTempSuffixDigits);
  const auto hex_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (!std::ranges::all_of(suffix, hex_digit)) return std::nullopt;
  if (temp_name.substr(temp_name.size() - tail, kTempInfix.size()) != kTempInfix) {
    return std::nullopt;
  }
  // ".a.json.tmp-" plus 16 digits is 28 long; 28 - 1 - 21 leaves the 6 characters of "a.json".
  return std::string(temp_name.substr(1, temp_name.size() - 1 - tail));
}

KindResult<std::string> read_file(const fs::path& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type is checked only
  // afterwards, on the open descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(ErrorKind::failed, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(ErrorKind::failed, std::strerror(error));
  }
  const auto too_large = [limit] {
    return fail(ErrorKind::unfit_file, fmt::format("larger than {} bytes", limit));
  };
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder is reported as reading one always was.
    if (S_ISDIR(st.st_mode)) return fail(ErrorKind::failed, std::strerror(EISDIR));
    return fail(ErrorKind::unfit_file, "not a regular file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    ::close(fd);
    return too_large();
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  // The file may grow while it is read: no more than one byte beyond the limit is taken.
  for (;;) {
    // With a limit of 10 and 8 bytes read, room is 3; at 11 bytes it is 0 and the loop stops. The
    // min keeps the subtraction from wrapping.
    const std::size_t room = limit + 1 - std::min(out.size(), limit + 1);
    if (room == 0) break;
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return fail(ErrorKind::failed, std::strerror(error));
    }
  }
  ::close(fd);
  // The one extra byte tells a file of exactly the limit, which is accepted, from one that outgrew
  // the size fstat gave.
  if (out.size() > limit) return too_large();
  return out;
}

}  // namespace murmurpad::os

/*
 * Serves upload bytes by offset from memory or from an open file. Reads keep no position, so
 * copies can share one source and a resend simply starts again at offset 0.
 */
#include "net/upload_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace murmurpad::net {

struct UploadBytes::OpenFile {
  // Takes ownership of the descriptor; copying is deleted because two owners would close it twice.
  explicit OpenFile(int with_fd) : fd(with_fd) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

namespace {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

UploadBytes::UploadBytes(std::string bytes)
    : memory_(std::make_shared<const std::string>(std::move(bytes))), size_(memory_->size()) {}

Result<UploadBytes> UploadBytes::open_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check then
  // refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(os_error_text(errno));
  // Owned from here on, so the failure returns below close the descriptor.
  auto file = std::make_shared<const OpenFile>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(std::string("not a regular file"));
  UploadBytes bytes;
  bytes.file_ = std::move(file);
  bytes.size_ = static_cast<std::uint64_t>(info.st_size);
  return bytes;
}

std::ptrdiff_t UploadBytes::read_at(std::uint64_t offset, char* into, std::size_t length) const {
  if (offset >= size_) return 0;
  // Clamped to the size recorded at opening, so bytes appended to the file later are not sent.
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  if (memory_) {
    std::memcpy(into, memory_->data() + offset, length);
    return static_cast<std::ptrdiff_t>(length);
  }
  if (!file_) return 0;
  for (;;) {
    const ssize_t got = ::pread(file_->fd, into, length, static_cast<off_t>(offset));
    // A read interrupted by a signal is repeated; a short count is returned as it is.
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace murmurpad::net

#include "os/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <semaphore>
#include <string>
#include <vector>

#include "os/dirs.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::os {

namespace fs = std::filesystem;

// The in-process semaphore keeps two threads of this process apart: the advisory lock belongs
// to the one shared descriptor, so both threads would otherwise "hold" it at once. A semaphore
// rather than a mutex, so that a holder that moves to another thread (a task that awaits while
// it holds the lock) may release it there.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Fails with the system error when the advisory lock cannot be taken (ENOLCK, or a file
  // system without locks); the semaphore is then released again.
  Result<> lock() {
    held_.acquire();
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      held_.release();
      return fail(std::strerror(error));
    }
    return {};
  }

  void unlock() {
    ::flock(fd_, LOCK_UN);  // cannot fail on an open descriptor
    held_.release();
  }

 private:
  std::binary_semaphore held_{1};
  int fd_;
};

namespace {

// Lock objects live for the whole process, so every settings access after the first costs two
// lock operations and no open or close.
struct LockRegistry {
  std::mutex mutex;
  std::map<fs::path, std::shared_ptr<FileLock>> locks;
};

LockRegistry& registry() {
  static LockRegistry instance;
  return instance;
}

}  // namespace

fs::path lock_file_path(const fs::path& path) {
  // Repeated separators, "." components and a trailing separator do not change which file is
  // meant, so they must not change which lock protects it.
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  fs::path parent;
  std::string name;
  // A path ending in ".." has no name and is protected by ".lock" in its parent; the root has
  // neither, and then the bare lock name is used as a relative path.
  if (!parts.empty() && !parts.back().has_root_directory() && !parts.back().has_root_name()) {
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
    if (parts.back() != "..") name = unicode::from_utf8_lossy(parts.back().native());
  }
  return parent / (name + ".lock");
}

Result<std::shared_ptr<FileLock>> get_file_lock(const fs::path& path) {
  const fs::path lock_path = lock_file_path(path);
  LockRegistry& reg = registry();
  std::lock_guard guard(reg.mutex);
  if (auto it = reg.locks.find(lock_path); it != reg.locks.end()) return it->second;

  const fs::path dir = lock_path.parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::exists(dir, ec)) {
    if (Result<> made = create_private_dirs(dir); !made) return fail(std::move(made.error()));
  }
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  // Lock files that an older version made readable by everyone are closed as well; one that
  // belongs to someone else keeps its mode and still locks.
  (void)::fchmod(fd, 0600);
  auto lock = std::make_shared<FileLock>(fd);
  reg.locks[lock_path] = lock;
  return lock;
}

FileLockGuard::FileLockGuard(FileLockGuard&& other) noexcept : lock_(std::move(other.lock_)) {}

FileLockGuard::~FileLockGuard() {
  if (lock_) lock_->unlock();
}

Result<FileLockGuard> lock_file(const fs::path& path) {
  Result<std::shared_ptr<FileLock>> lock = get_file_lock(path);
  if (!lock) return fail("Failed to create file lock: " + lock.error());
  if (Result<> taken = (*lock)->lock(); !taken) {
    return fail("Failed to acquire file lock: " + taken.error());
  }
  return FileLockGuard(std::move(*lock));
}

void remove_file_locked(const fs::path& lock_path, const fs::path& path) {
  (void)with_file_lock(lock_path, [&] { ::unlink(path.c_str()); });
}

}  // namespace murmurpad::os

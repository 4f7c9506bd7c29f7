// The per-path settings lock: an in-process mutex plus an exclusive flock(2) on a companion file
// named "<file name>.lock" in the same directory. Every settings read, write and removal runs
// under it. Lock objects are created once per path and live until the process ends.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "runtime/result.hpp"

namespace murmurpad::os {

class FileLock;

// The lock-file path of a settings path ("x/a.txt" -> "x/a.txt.lock").
std::filesystem::path lock_file_path(const std::filesystem::path& path);

// The shared lock object of the path, creating the lock file (and its directory) on first use.
// The error is the operating-system error text.
Result<std::shared_ptr<FileLock>> get_file_lock(const std::filesystem::path& path);

// Holds the lock (mutex, then flock) for its lifetime; releases in reverse order.
class FileLockGuard {
 public:
  explicit FileLockGuard(std::shared_ptr<FileLock> lock);
  ~FileLockGuard();
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;

 private:
  std::shared_ptr<FileLock> lock_;
};

// Implementation detail of with_file_lock.
std::shared_ptr<FileLock> lock_or_panic(const std::filesystem::path& path);

// Runs body() while holding the lock of the path and returns its result. When the lock object
// cannot be created the program stops with panic("Failed to create file lock: <cause>"); when the
// advisory lock cannot be taken, with panic("Failed to acquire file lock: <cause>").
template <class Body>
auto with_file_lock(const std::filesystem::path& path, Body&& body) -> std::invoke_result_t<Body> {
  auto lock = lock_or_panic(path);
  FileLockGuard guard(std::move(lock));
  return std::forward<Body>(body)();
}

// Removes the file at `path` under the lock of `lock_path`; a failed removal is ignored.
void remove_file_locked(const std::filesystem::path& lock_path, const std::filesystem::path& path);

}  // namespace murmurpad::os

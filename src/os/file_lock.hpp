// The per-path settings lock: an in-process semaphore plus an exclusive flock(2) on a companion
// file named "<file name>.lock" in the same directory. Every settings read, write and removal
// runs under it. Lock objects are created once per path and live until the process ends.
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

// Holds the lock of one path (semaphore, then flock) for its lifetime, on whichever thread it is
// released; releases in reverse order.
class FileLockGuard {
 public:
  FileLockGuard(FileLockGuard&& other) noexcept;
  FileLockGuard& operator=(FileLockGuard&&) = delete;
  ~FileLockGuard();

 private:
  friend Result<FileLockGuard> lock_file(const std::filesystem::path& path);
  explicit FileLockGuard(std::shared_ptr<FileLock> lock) : lock_(std::move(lock)) {}

  std::shared_ptr<FileLock> lock_;
};

// Takes the lock of the path. A lock file that cannot be created (a name too long, a directory
// that cannot be written) fails with "Failed to create file lock: <cause>", an advisory lock that
// cannot be taken with "Failed to acquire file lock: <cause>"; the caller answers with the error.
Result<FileLockGuard> lock_file(const std::filesystem::path& path);

namespace detail {
template <class T>
struct LockedResult {
  using type = Result<T>;
};
template <class T>
struct LockedResult<Result<T>> {
  using type = Result<T>;
};
template <class T>
struct LockedResult<KindResult<T>> {
  using type = KindResult<T>;
};
}  // namespace detail

// Runs body() while holding the lock of the path. A body answering Result<T> (or KindResult<T>)
// gives that result, any other body its value as a Result (Result<> for none); a lock that cannot
// be taken gives the error of lock_file and the body does not run.
template <class Body>
auto with_file_lock(const std::filesystem::path& path, Body&& body) ->
    typename detail::LockedResult<std::invoke_result_t<Body>>::type {
  using Answer = typename detail::LockedResult<std::invoke_result_t<Body>>::type;
  Result<FileLockGuard> guard = lock_file(path);
  if (!guard) {
    if constexpr (std::is_same_v<typename Answer::error_type, KindError>) {
      return fail(ErrorKind::failed, std::move(guard.error()));
    } else {
      return fail(std::move(guard.error()));
    }
  }
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    std::forward<Body>(body)();
    return {};
  } else {
    return std::forward<Body>(body)();
  }
}

// Removes the file at `path` under the lock of `lock_path`; a failed removal (or lock) is ignored.
void remove_file_locked(const std::filesystem::path& lock_path, const std::filesystem::path& path);

}  // namespace murmurpad::os

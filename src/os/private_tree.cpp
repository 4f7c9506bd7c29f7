/*
 * Walks a tree, closing the user's own folders and unlinking stale temporary files, with counts
 * and failures gathered in one TreeTidying. Entries are judged by lstat, so a symbolic link is
 * neither changed nor followed. A folder or file that cannot be tidied is recorded and the walk
 * goes on.
 */
#include "os/private_tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;

void close_folder(const fs::path& dir, const struct stat& info, TreeTidying& tidying) {
  // Mode 0755 leaves 055 under the mask and is closed; 0700 leaves 0 and is not touched.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return;
  if (::chmod(dir.c_str(), 0700) != 0) {
    tidying.failures.push_back(dir.string() + ": " + std::strerror(errno));
    return;
  }
  ++tidying.closed_folders;
}

// An age of exactly kStaleTempAge is stale; a modification time in the future gives a negative age
// and is not.
bool is_stale(const struct stat& info) {
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  return std::chrono::system_clock::now() - modified >= kStaleTempAge;
}

void remove_leftover(const fs::path& path, const std::string& target, TreeTidying& tidying) {
  Result<FileLockGuard> guard = lock_file(path.parent_path() / target);
  if (!guard) {
    tidying.failures.push_back(path.string() + ": " + guard.error());
    return;
  }
  // ENOENT is no failure: a writer may have renamed the file before this lock was taken.
  if (::unlink(path.c_str()) == 0) {
    ++tidying.removed_temp_files;
  } else if (errno != ENOENT) {
    tidying.failures.push_back(path.string() + ": " + std::strerror(errno));
  }
}

}  // namespace

TreeTidying tidy_private_tree(const fs::path& root) {
  TreeTidying tidying;
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return tidying;
  // The iterator yields only what lies below the root, so the root is closed here.
  close_folder(root, info, tidying);
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    tidying.failures.push_back(root.string() + ": " + ec.message());
    return tidying;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      tidying.failures.push_back(root.string() + ": " + ec.message());
      break;
    }
    const fs::path path = it->path();
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      close_folder(path, info, tidying);
    } else if (S_ISREG(info.st_mode) && is_stale(info)) {
      if (std::optional<std::string> target = atomic_temp_target_name(path.filename().string())) {
        remove_leftover(path, *target, tidying);
      }
    }
  }
  return tidying;
}

}  // namespace murmurpad::os

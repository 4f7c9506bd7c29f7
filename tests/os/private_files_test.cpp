// The application's folders and files stay closed to other users whatever the umask, and the
// start-up tidying closes what an older version left open and removes dead temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/file_lock.hpp"
#include "os/private_tree.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::TempDir;
using murmurpad::testing::write_file;

mode_t private_mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

void backdate(const fs::path& path, std::chrono::seconds by) {
  fs::last_write_time(path, fs::last_write_time(path) - by);
}

TEST(PrivateFiles, FoldersAndLockFilesAreOwnerOnlyWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    TempDir dir;
    {
      ScopedUmask umask(mask);
      ASSERT_TRUE(create_private_dirs(dir.path() / "a" / "b" / "c"));
      ASSERT_TRUE(get_file_lock(dir.path() / "x" / "settings.json"));
    }
    for (const char* made : {"a", "a/b", "a/b/c", "x"}) {
      EXPECT_EQ(private_mode_of(dir.path() / made), 0700u) << made << " umask " << mask;
    }
    EXPECT_EQ(private_mode_of(dir.path() / "x" / "settings.json.lock"), 0600u) << "umask " << mask;
  }
}

TEST(PrivateFiles, AFolderThatIsThereKeepsItsModeAndAFileInTheWayIsAnError) {
  TempDir dir;
  fs::create_directory(dir.path() / "open");
  fs::permissions(dir.path() / "open", fs::perms(0755));
  ASSERT_TRUE(create_private_dirs(dir.path() / "open"));
  EXPECT_EQ(private_mode_of(dir.path() / "open"), 0755u);
  write_file(dir.path() / "file", "x");
  Result<> made = create_private_dirs(dir.path() / "file" / "sub");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Not a directory");
}

TEST(PrivateFiles, AnOpenedUpLockFileIsClosedWhenItIsOpened) {
  TempDir dir;
  write_file(dir.path() / "old.json.lock", "");
  fs::permissions(dir.path() / "old.json.lock", fs::perms(0644));
  ASSERT_TRUE(get_file_lock(dir.path() / "old.json"));
  EXPECT_EQ(private_mode_of(dir.path() / "old.json.lock"), 0600u);
}

TEST(PrivateFiles, OnlyTheWritersOwnTemporaryNamesAreRecognised) {
  EXPECT_EQ(atomic_temp_target_name(".history.json.tmp-0123456789abcdef"), "history.json");
  EXPECT_EQ(atomic_temp_target_name("..x.tmp-0123456789abcdef"), ".x");
  for (const char* other :
       {"history.json.tmp-0123456789abcdef", ".history.json.tmp-0123456789ABCDEF",
        ".history.json.tmp-0123456789abcde", ".history.json.tmp-0123456789abcdef0",
        ".history.json.tmpx0123456789abcdef", "..tmp-0123456789abcdef", ".tmp-0123456789abcdef",
        ".x.tmp-0123456789abcdeg", ""}) {
    EXPECT_FALSE(atomic_temp_target_name(other)) << other;
  }
}

TEST(PrivateFiles, TidyingClosesOldFoldersAndRemovesDeadTemporaryFilesOnly) {
  TempDir root;
  TempDir outside;
  const fs::path app = root.path() / "com.murmurpad.app";
  fs::create_directories(app / "history");
  fs::create_directories(app / "voice_notes");
  for (const fs::path& dir : {app, app / "history", app / "voice_notes"}) {
    fs::permissions(dir, fs::perms(0755));
  }
  fs::permissions(outside.path(), fs::perms(0755));
  fs::create_directory_symlink(outside.path(), app / "linked");

  // A write a killed process left, one that may still be going on, and files of other names.
  const fs::path dead = app / "history" / ".2025-W01.json.tmp-00000000deadbeef";
  const fs::path live = app / ".user_stats.json.tmp-0000000000c0ffee";
  const fs::path foreign = app / "voice_notes" / ".note.json.tmp-1234";
  const fs::path outside_temp = outside.path() / ".a.tmp-00000000deadbeef";
  for (const fs::path& file : {dead, live, foreign, outside_temp}) write_file(file, "{");
  write_file(app / "history" / "2025-W01.json", "[]");
  for (const fs::path& file : {dead, foreign, outside_temp}) backdate(file, kStaleTempAge * 2);

  const TreeTidying tidying = tidy_private_tree(app);
  EXPECT_TRUE(tidying.failures.empty()) << tidying.failures.front();
  EXPECT_EQ(tidying.closed_folders, 3u);
  EXPECT_EQ(tidying.removed_temp_files, 1u);
  for (const fs::path& dir : {app, app / "history", app / "voice_notes"}) {
    EXPECT_EQ(private_mode_of(dir), 0700u) << dir;
  }
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(app / "history" / "2025-W01.json"));
  // A link out of the folder is not followed.
  EXPECT_EQ(private_mode_of(outside.path()), 0755u);
  EXPECT_TRUE(fs::exists(outside_temp));

  // A missing root is nothing to do.
  const TreeTidying none = tidy_private_tree(root.path() / "missing");
  EXPECT_EQ(none.closed_folders + none.removed_temp_files + none.failures.size(), 0u);
}

}  // namespace
}  // namespace murmurpad::os

#include "os/dirs.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempDir;
using murmurpad::testing::TempHome;

constexpr std::string_view kAppId = "com.murmurpad.app";

// The mode of the entry itself (a link is not followed).
mode_t entry_mode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Dirs, MapsOntoXdgDirectories) {
  TempHome home;
  ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
  ScopedEnv cache("XDG_CACHE_HOME", "/xdg/cache");
  ScopedEnv state("XDG_STATE_HOME", "/xdg/state");
  ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
  EXPECT_EQ(app_data_dir(kAppId), fs::path("/xdg/data/com.murmurpad.app"));
  EXPECT_EQ(app_cache_dir(kAppId), fs::path("/xdg/cache/com.murmurpad.app"));
  EXPECT_EQ(app_log_dir(kAppId), fs::path("/xdg/state/com.murmurpad.app/logs"));
  EXPECT_EQ(xdg_config_home(), fs::path("/xdg/config"));
  EXPECT_EQ(home_dir(), home.path());
}

TEST(Dirs, UnsetEmptyOrRelativeXdgVariablesFallBackToHome) {
  TempHome home;
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", "");
  ScopedEnv state("XDG_STATE_HOME", "relative/state");
  ScopedEnv config("XDG_CONFIG_HOME", "~/.config");
  EXPECT_EQ(app_data_dir(kAppId), home.path() / ".local/share/com.murmurpad.app");
  EXPECT_EQ(app_data_dir(kAppId), home.data_dir());
  EXPECT_EQ(app_cache_dir(kAppId), home.path() / ".cache/com.murmurpad.app");
  EXPECT_EQ(app_log_dir(kAppId), home.path() / ".local/state/com.murmurpad.app/logs");
  EXPECT_EQ(xdg_config_home(), home.path() / ".config");
  EXPECT_FALSE(fs::exists(home.path() / ".local")) << "resolving must not create directories";
}

TEST(Dirs, HomeFallsBackToTheUserDatabase) {
  ScopedEnv home("HOME", "");
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(home_dir(), fs::path(entry->pw_dir));
}

TEST(Dirs, PrivateTempDirUnderRuntimeDir) {
  TempHome home;
  const mode_t old_umask = ::umask(0277);  // would leave us a directory we cannot write to
  auto dir = private_temp_dir(kAppId);
  ::umask(old_umask);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home.path() / "runtime/com.murmurpad.app");
  EXPECT_EQ(entry_mode(*dir), 0700u);
  // Reused as long as it stays private.
  EXPECT_EQ(private_temp_dir(kAppId), dir);
}

TEST(Dirs, PrivateTempDirRefusesAnOpenedUpDirectory) {
  TempHome home;
  const fs::path shared = home.path() / "runtime/com.murmurpad.app";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());

  auto dir = private_temp_dir(kAppId);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), tmp.path());
  EXPECT_TRUE(dir->filename().string().starts_with("com.murmurpad.app-"));
  EXPECT_EQ(entry_mode(*dir), 0700u);
  EXPECT_EQ(entry_mode(shared), 0755u) << "someone else's choice is left alone";
  // The fresh directory is made once per process.
  EXPECT_EQ(private_temp_dir(kAppId), dir);
}

// The tests that end up in a fresh temporary directory give it a TMPDIR of their own: the
// directory is made once per process and reused while it stays private, so one left in the
// system's temporary directory would be handed to the tests that run after them.
TEST(Dirs, PrivateTempDirRefusesASymlink) {
  TempHome home;
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  TempDir target;
  ::chmod(target.path().c_str(), 0700);
  fs::create_directory_symlink(target.path(), home.path() / "runtime/com.murmurpad.app");
  auto dir = private_temp_dir(kAppId);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_NE(*dir, home.path() / "runtime/com.murmurpad.app");
  EXPECT_NE(*dir, target.path());
}

TEST(Dirs, PrivateTempDirRefusesADirectoryOwnedBySomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  TempHome home;
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  const fs::path foreign = home.path() / "runtime/com.murmurpad.app";
  fs::create_directory(foreign);
  ::chmod(foreign.c_str(), 0700);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto dir = private_temp_dir(kAppId);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_NE(*dir, foreign);
  EXPECT_EQ(entry_mode(*dir), 0700u);
}

TEST(Dirs, PrivateTempDirWithoutRuntimeDir) {
  TempHome home;
  TempDir tmp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  auto dir = private_temp_dir(kAppId);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->parent_path(), tmp.path());
  EXPECT_EQ(entry_mode(*dir), 0700u);

  // Removed behind our back: a new one is made rather than handing out a dangling path.
  fs::remove(*dir);
  auto again = private_temp_dir(kAppId);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(fs::is_directory(*again));
}

}  // namespace
}  // namespace murmurpad::os

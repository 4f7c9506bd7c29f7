/*
 * Checks where the application keeps its directories and how one host object is installed for the
 * whole process. The directory answers are compared with a temporary home, and then with no home
 * at all. The installed host is process-wide state: it must be set before it is asked for, and the
 * first one set stays. Tests that end the process or drop the home directory do so in a child
 * process, so the other tests keep their state.
 */
#include "core/host_dirs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/config_dir.hpp"
#include "support/temp_home.hpp"
#include "support/without_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::TempHome;

// Gives each directory a different last letter under one root, so a test can tell from a path both
// which host answered and which directory was asked for.
class FixedDirs final : public HostDirs {
 public:
  explicit FixedDirs(fs::path root) : root_(std::move(root)) {}
  fs::path config_dir() const override { return root_ / "c"; }
  fs::path cache_dir() const override { return root_ / "k"; }
  fs::path log_dir() const override { return root_ / "l"; }
  fs::path data_dir() const override { return root_ / "d"; }

 private:
  fs::path root_;
};

TEST(AppHostDirsTest, AnswersTheXdgDirectoriesOfTheApplication) {
  TempHome home;
  auto dirs = app_host_dirs();
  EXPECT_EQ(dirs->data_dir(), home.data_dir());
  // Settings and data share one directory when a home exists; the fallback without a home keeps
  // them apart.
  EXPECT_EQ(dirs->config_dir(), dirs->data_dir());
  EXPECT_EQ(dirs->cache_dir(), home.path() / ".cache/com.murmurpad.app");
  EXPECT_EQ(dirs->log_dir(), home.path() / ".local/state/com.murmurpad.app/logs");
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the slot is still
// empty here even though the next test fills it for the rest of the process. The message is
// matched as a regular expression, hence the escaped parentheses.
TEST(HostSlotDeathTest, AskingBeforeInstallationStopsTheProgram) {
  EXPECT_DEATH((void)host(),
               "host not set - ensure set_host\\(\\) is called "
               "during app initialization");
}

TEST(HostSlotTest, TheFirstInstalledHostStays) {
  auto first = std::make_shared<FixedDirs>("/first");
  set_host(first);
  set_host(std::make_shared<FixedDirs>("/second"));
  // Comparing addresses shows that the slot hands out the installed object itself, and the path
  // shows that the second call changed nothing.
  EXPECT_EQ(&host(), first.get());
  EXPECT_EQ(host().data_dir(), "/first/d");
}

// Without a home directory the answers lie in a private directory, never in a
// fixed, shared
// "/tmp/murmurpad" that another user could have created first.
TEST(AppHostDirsDeathTest, WithoutAHomeDirectoryFallsBackToAPrivateTemporaryDirectory) {
  if (!murmurpad::testing::can_drop_home()) GTEST_SKIP() << "needs root to drop the home directory";
  // The data directory is expected at private/murmurpad/data, so two parent steps lead to the
  // private folder. lstat does not follow a symbolic link, so a link in that place fails the
  // directory check, and the folder must belong to this user with mode 0700. The exit code carries
  // the combined result to the parent.
  EXPECT_EXIT(
      {
        murmurpad::testing::drop_home();
        auto dirs = app_host_dirs();
        const fs::path base = dirs->data_dir().parent_path();
        const fs::path private_dir = base.parent_path();
        struct stat st {};
        const bool private_ok = ::lstat(private_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
        const bool names_ok = base.filename() == "murmurpad" && dirs->data_dir() == base / "data" &&
                              dirs->config_dir() == base / "config" &&
                              dirs->cache_dir() == base / "cache" &&
                              dirs->log_dir() == base / "logs" && base != "/tmp/murmurpad";
        // Settings resolved through it land there.
        auto resolved = resolve_config_dir(*dirs);
        const bool resolved_ok =
            resolved && *resolved == base / "data" && fs::is_directory(*resolved);
        std::fprintf(stderr, "data dir: %s\n", dirs->data_dir().c_str());
        // Only the private folder it made is removed: a wrong answer could name a shared one.
        std::error_code ec;
        if (private_ok && names_ok) fs::remove_all(private_dir, ec);
        std::_Exit(private_ok && names_ok && resolved_ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace murmurpad::core

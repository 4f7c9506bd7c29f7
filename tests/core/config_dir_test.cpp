/*
 * Checks how the application data and config directories are found, overridden through an
 * environment variable and created. The plain lookups only name a path, while the resolvers also
 * create the directory and let MURMUR_PAD_TEST_CONFIG_DIR win over what they were given. Later
 * tests cover failed creation, with its labelled messages, and a process without a home directory.
 * Each test that touches the disk works in its own TempHome.
 */
#include "core/config_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/temp_home.hpp"
#include "support/without_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;
using ::testing::StartsWith;

TEST(ConfigDirTest, WithoutOverrideEveryResolverNamesTheApplicationDataDirectory) {
  TempHome home;
  const fs::path expected = home.data_dir();
  EXPECT_EQ(app_data_dir(), expected);
  EXPECT_EQ(app_data_dir_from_state(), expected);
  // Must come before the resolver calls, which create this very directory.
  EXPECT_FALSE(fs::exists(expected)) << "the plain lookups create nothing";

  EXPECT_EQ(resolve_config_dir(*app_host_dirs()), expected);
  EXPECT_EQ(resolve_app_config_dir(), expected);
  EXPECT_EQ(resolve_config_dir(home.path() / "chosen"), home.path() / "chosen");
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_TRUE(fs::is_directory(home.path() / "chosen"));
}

TEST(ConfigDirTest, OverrideIsHonouredByExactlyTheTwoResolvers) {
  TempHome home;
  // Several levels are missing, so the resolver has to create the parents as well.
  const fs::path override_dir = home.path() / "override" / "missing" / "parents";
  ScopedEnv env("MURMUR_PAD_TEST_CONFIG_DIR", override_dir.string());

  EXPECT_EQ(resolve_config_dir(*app_host_dirs()), override_dir);
  EXPECT_TRUE(fs::is_directory(override_dir));
  // The override beats even a directory passed in by the caller, which is then not created.
  EXPECT_EQ(resolve_config_dir(home.path() / "chosen"), override_dir);
  EXPECT_EQ(resolve_app_config_dir(), override_dir);
  EXPECT_FALSE(fs::exists(home.path() / "chosen"));

  EXPECT_EQ(app_data_dir(), home.data_dir());
  EXPECT_EQ(app_data_dir_from_state(), home.data_dir());
}

TEST(ConfigDirTest, OverrideThatIsNotUtf8IsIgnored) {
  TempHome home;
  // The byte 0xFF cannot occur in UTF-8. Such a value falls back to the usual directory instead of
  // failing.
  ScopedEnv env("MURMUR_PAD_TEST_CONFIG_DIR", (home.path() / "bad\xff").string());
  EXPECT_EQ(resolve_config_dir(*app_host_dirs()), home.data_dir());
  EXPECT_EQ(resolve_app_config_dir(), home.data_dir());
  EXPECT_FALSE(fs::exists(home.path() / "bad\xff"));
}

TEST(ConfigDirTest, DirectoryThatCannotBeCreatedIsReportedWithItsLabel) {
  TempHome home;
  murmurpad::testing::write_file(home.path() / "plain_file", "x");
  // A regular file as the parent makes creation fail even for root, which a permission bit would
  // not.
  const fs::path impossible = home.path() / "plain_file" / "settings";

  auto normal = resolve_config_dir(impossible);
  ASSERT_FALSE(normal);
  EXPECT_THAT(normal.error(), StartsWith("Failed to create config directory: "));

  ScopedEnv env("MURMUR_PAD_TEST_CONFIG_DIR", impossible.string());
  auto overridden = resolve_app_config_dir();
  ASSERT_FALSE(overridden);
  EXPECT_THAT(overridden.error(), StartsWith("Failed to create test config directory: "));
  // Longer than the prefix, so some cause follows it; its wording is left open.
  EXPECT_GT(overridden.error().size(),
            std::string("Failed to create test config directory: ").size());
}

TEST(ConfigDirTest, EnsureDirectoryAcceptsWhateverAlreadyExists) {
  TempHome home;
  const fs::path file = home.path() / "not_a_directory";
  murmurpad::testing::write_file(file, "x");
  // Success means only that the path exists, not that it is a directory.
  EXPECT_TRUE(ensure_directory(file, "config directory"));
  EXPECT_TRUE(fs::is_regular_file(file));

  auto failed = ensure_directory(file / "below", "history directory");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), StartsWith("Failed to create history directory: "));
}

TEST(ConfigDirDeathTest, WithoutAHomeDirectoryTheApplicationDataDirectoryIsUnknown) {
  if (!murmurpad::testing::can_drop_home()) GTEST_SKIP() << "needs root to drop the home directory";
  // The block runs in a child process, so losing the home directory does not affect other tests.
  // The exit code carries the result back: 0 only if all three messages match.
  EXPECT_EXIT(
      {
        murmurpad::testing::drop_home();
        const bool ok =
            app_data_dir().error() == "Failed to get app data dir: unknown path" &&
            app_data_dir_from_state().error() == "Failed to get app data directory: unknown path" &&
            resolve_app_config_dir().error() == "Could not find app data directory: unknown path";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace murmurpad::core

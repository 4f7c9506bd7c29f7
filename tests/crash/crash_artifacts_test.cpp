/*
 * Tests which crash logs and dumps survive a clean-up. The fixture fills a temporary directory
 * with files of chosen age and size, runs the clean-up and compares the names left over. Some
 * tests call the pruning step directly with a hand-made list, which lets them set exact times and
 * sizes that real files could not easily have. The last test covers directories that are missing
 * or cannot be listed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "crash/artifacts.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using murmurpad::testing::TempDir;

constexpr std::uintmax_t kMiB = 1024 * 1024;

class CrashRetention : public ::testing::Test {
 protected:
  // A file of `size` bytes (sparse, so large ones cost nothing) modified `age` ago.
  fs::path add(const std::string& name, fs::file_time_type::duration age,
               std::uintmax_t size = 1024) {
    const fs::path path = dir_.path() / name;
    testing::write_file(path, "x");
    fs::resize_file(path, size);
    // Comes last because writing and resizing both set the modification time to the present.
    fs::last_write_time(path, now_ - age);
    return path;
  }

  // A set, because directory iteration has no fixed order.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  TempDir dir_;
  // Read once per test, so that the ages of its files are measured from the same moment.
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(CrashRetention, KeepsTheTenNewestLogsYoungerThanTwoWeeks) {
  std::set<std::string> newest;
  // Twelve logs from 0 to 11 minutes old; those aged 10 and 11 minutes go by count alone.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "crash-today-" + std::to_string(i) + ".log";
    add(name, std::chrono::minutes(i));
    if (i < 10) newest.insert(name);
  }
  for (int i = 0; i < 3; ++i) add("crash-old-" + std::to_string(i) + ".log", 24h * 20);

  ASSERT_TRUE(cleanup_crash_artifacts(dir_.path()));
  EXPECT_EQ(names(), newest);
}

TEST_F(CrashRetention, LogsShareTwentyMebibytesWhileDumpsAreLimitedByCountAndAgeOnly) {
  // Logs are taken newest first. The 10 MiB one would bring the total to 25 MiB and goes, but it
  // does not use up the budget, so the 5 MiB one after it still fills exactly 20.
  add("crash-newest.log", 1min, 15 * kMiB);
  add("crash-older.log", 2min, 10 * kMiB);
  add("crash-small.log", 3min, 5 * kMiB);  // 15 + 5 still fits
  std::set<std::string> expected = {"crash-newest.log", "crash-small.log"};
  for (int i = 0; i < 11; ++i) {
    const std::string name = "Murmurpad-" + std::to_string(i) + ".dmp";
    // A single dump is already larger than the whole log budget, yet ten of them stay.
    add(name, std::chrono::minutes(i), 30 * kMiB);
    if (i < 10) expected.insert(name);
  }
  add("Murmurpad-stale.dmp", 24h * 15);

  ASSERT_TRUE(cleanup_crash_artifacts(dir_.path()));
  EXPECT_EQ(names(), expected);
}

TEST_F(CrashRetention, LeavesEverythingElseAlone) {
  std::set<std::string> expected;
  // Near misses in prefix, ending or letter case. They are 30 days old, so a looser name match
  // would delete them by age.
  for (const char* name : {"notes.txt", "crash-1.txt", "Murmurpad-1.log", "murmurpad-1.dmp",
                           "crash.log", "crash-1.log.old"}) {
    add(name, 24h * 30);
    expected.insert(name);
  }
  // The name matches and the age is past the limit, but a directory is not an artifact.
  fs::create_directory(dir_.path() / "crash-folder.log");
  fs::last_write_time(dir_.path() / "crash-folder.log", now_ - 24h * 30);
  expected.insert("crash-folder.log");

  ASSERT_TRUE(cleanup_crash_artifacts(dir_.path()));
  EXPECT_EQ(names(), expected);
}

TEST_F(CrashRetention, EqualTimesKeepTheirListOrderAndTheCutOffItselfStays) {
  // The files are dated exactly at the cut-off, so only older ones may be dropped for age. With
  // eleven equal times the sort has to be stable for the eleventh in the list to be the one that
  // goes.
  const auto cutoff = now_ - 1h;
  std::vector<ArtifactFile> files;
  for (int i = 0; i < 11; ++i) {
    const fs::path path = add("crash-" + std::to_string(i) + ".log", 1h);
    files.push_back({path, cutoff, 1});
  }
  prune_artifact_files(files, cutoff, kCrashLogBudgetBytes);

  std::set<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.insert("crash-" + std::to_string(i) + ".log");
  EXPECT_EQ(names(), expected);
}

TEST_F(CrashRetention, SizesNearTheLargestValueDoNotWrapAround) {
  // The sizes come from the list, not from the small files on disk. Added plainly, 16 and
  // kNoByteLimit - 8 go 8 past that constant; a sum that wrapped round would look tiny and let
  // crash-b.log through.
  const std::vector<ArtifactFile> files = {
      {add("crash-a.log", 1min), now_ - 1min, 16},
      {add("crash-b.log", 2min), now_ - 2min, kNoByteLimit - 8},
  };
  prune_artifact_files(files, now_ - 1h, kCrashLogBudgetBytes);
  EXPECT_EQ(names(), std::set<std::string>{"crash-a.log"});
}

TEST(CrashCleanup, AMissingDirectoryIsFineAndAnUnlistableOneIsAnError) {
  TempDir dir;
  EXPECT_TRUE(cleanup_crash_artifacts(dir.path() / "crashes"));

  // A regular file exists at the path but cannot be listed, unlike the missing directory above,
  // which has nothing to clean.
  const fs::path file = dir.path() / "crashes-file";
  testing::write_file(file, "not a directory");
  const auto result = cleanup_crash_artifacts(file);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed to read crash artifacts directory " + file.string() + ": Not a directory");
}

}  // namespace
}  // namespace murmurpad::crash

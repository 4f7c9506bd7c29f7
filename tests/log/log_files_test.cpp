/*
 * Checks which log files pruning deletes and which one counts as the latest, using real files in
 * temporary directories. make_file sets the size and modification time of a file, and most pruning
 * tests pass the fixed kNow, so an age limit can be hit to the second. The test of the
 * application's own log directory works with the real clock instead.
 */
#include "log/log_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "dir_names.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::names_in;
using testing::TempDir;

const auto kNow = sys_days{year{2026} / 3 / 1} + hours{12};

// A file of the given size (sparse, so large sizes cost nothing) modified `age` before kNow.
void make_file(const fs::path& path, seconds age, std::uintmax_t size = 10) {
  testing::write_file(path, "");
  fs::resize_file(path, size);
  // Set last, because creating and resizing the file both move its modification time to the
  // present.
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(kNow - age));
}

TEST(LogFilesTest, PruningKeepsTheTenNewest) {
  TempDir dir;
  // The numbers run from 21 at age zero down to 10 at eleven hours, so the two oldest of the
  // twelve are 11 and 10.
  for (int i = 0; i < 12; ++i) {
    // The newest has the highest number, so name order and age order disagree.
    make_file(dir.path() / ("murmurpad." + std::to_string(21 - i) + ".log"), hours{i});
  }
  prune_log_files_in(dir.path(), kNow);
  auto names = names_in(dir.path());
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "murmurpad.10.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "murmurpad.11.log"), 0);
}

TEST(LogFilesTest, PruningDropsFilesOlderThanSevenDays) {
  TempDir dir;
  // Age comes from the modification time; these names carry no date that could decide it.
  make_file(dir.path() / "murmurpad.a.log", kLogRetention);               // exactly at the cut-off
  make_file(dir.path() / "murmurpad.b.log", kLogRetention + seconds{1});  // just before it
  make_file(dir.path() / "murmurpad.c.log", hours{24 * 30});
  prune_log_files_in(dir.path(), kNow);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"murmurpad.a.log"});
}

TEST(LogFilesTest, PruningKeepsTheNewestWithinTheSizeBudget) {
  TempDir dir;
  constexpr std::uintmax_t kMiB = 1024 * 1024;
  make_file(dir.path() / "murmurpad.1.log", hours{1}, 150 * kMiB);
  make_file(dir.path() / "murmurpad.2.log", hours{2}, 150 * kMiB);
  make_file(dir.path() / "murmurpad.3.log", hours{3}, 150 * kMiB);
  // A small older file still fits after the big ones were refused.
  make_file(dir.path() / "murmurpad.4.log", hours{4}, 50 * kMiB);
  make_file(dir.path() / "murmurpad.5.log", hours{5}, 1);
  // File 1 takes 150 MiB. Files 2 and 3 would each bring the total to 300 and are refused, yet the
  // walk goes on: file 4 brings it to exactly 200 and stays, and the single byte of file 5 is then
  // too much.
  prune_log_files_in(dir.path(), kNow);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"murmurpad.1.log", "murmurpad.4.log"}));
}

TEST(LogFilesTest, PruningTouchesOnlyRegularLogFiles) {
  TempDir dir;
  const auto old = hours{24 * 30};
  make_file(dir.path() / "murmurpad.2026-01-01.log.old", old);
  make_file(dir.path() / "other.log", old);
  make_file(dir.path() / "murmurpad.txt", old);
  // The one old entry here whose name both starts and ends as a log file's does, so it alone is
  // deleted.
  make_file(dir.path() / "murmurpad.2026-01-02.log", old);
  fs::create_directory(dir.path() / "murmurpad.dir.log");
  prune_log_files_in(dir.path(), kNow);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"murmurpad.2026-01-01.log.old", "murmurpad.dir.log",
                                      "murmurpad.txt", "other.log"}));
}

TEST(LogFilesTest, PruningAMissingDirectoryDoesNothing) {
  TempDir dir;
  prune_log_files_in(dir.path() / "missing", kNow);
  // The test passes if the call returns without throwing.
  SUCCEED();
}

TEST(LogFilesTest, PruneOldLogFilesWorksInTheApplicationsLogDirectory) {
  testing::TempHome home;
  const auto logs = home.path() / ".local/state/com.murmurpad.app/logs";
  // An assertion, so the test ends before pruning if the path lies outside the temporary home.
  ASSERT_EQ(log_directory_path(), logs);
  testing::write_file(logs / "murmurpad.2020-01-01.log", "");
  // prune_old_log_files takes no time argument, so the age is set against the real clock; eight
  // days is past the retention of seven.
  fs::last_write_time(logs / "murmurpad.2020-01-01.log",
                      fs::file_time_type::clock::now() - hours{24 * 8});
  testing::write_file(logs / "murmurpad.today.log", "");
  ASSERT_TRUE(prune_old_log_files().has_value());
  EXPECT_EQ(names_in(logs), std::vector<std::string>{"murmurpad.today.log"});
}

TEST(LogFilesTest, LatestLogFileIsTheNewestRegularLogFile) {
  TempDir dir;
  EXPECT_EQ(find_latest_log_file(dir.path()), std::nullopt);
  // The newest log file is made second of three, so neither the first nor the last one created is
  // the right answer.
  make_file(dir.path() / "murmurpad.2026-02-27.log", hours{48});
  make_file(dir.path() / "murmurpad.2026-02-28.log", hours{24});
  make_file(dir.path() / "murmurpad.2026-02-26.log", hours{72});
  // This file and other.log are newer than every real log file, so a choice by time alone would
  // return one of them.
  make_file(dir.path() / "murmurpad.newer.log.old", hours{1});
  make_file(dir.path() / "other.log", hours{1});
  EXPECT_EQ(find_latest_log_file(dir.path()), dir.path() / "murmurpad.2026-02-28.log");
  EXPECT_EQ(find_latest_log_file(dir.path() / "missing"), std::nullopt);
}

TEST(LogFilesTest, LogFileNames) {
  // A name needs the lower-case prefix and the lower-case ending. Nothing has to stand between
  // them, and no dot has to follow the prefix, as "murmurpad-x.log" shows.
  const std::pair<std::string_view, bool> cases[] = {
      {"murmurpad.2026-01-31.log", true},
      {"murmurpad.log", true},
      {"murmurpad-x.log", true},
      {"murmurpad.log.old", false},
      {"other.log", false},
      {"Murmurpad.log", false},
      {".log", false},
      {"murmurpad.LOG", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_log_file_name(name), expected) << name;
}

}  // namespace
}  // namespace murmurpad::log

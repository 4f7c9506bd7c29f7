/*
 * Exercises the log file that is named after the UTC day: its name, the change at midnight,
 * appending after a restart, removal of old files and a failed open. Most tests hand
 * DailyLogFile::open a clock function, so the test decides what day it is. Tests that touch the
 * disk work in their own TempDir and check the files' names or contents afterwards.
 */
#include "log/daily_log_file.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <thread>

#include "dir_names.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::names_in;
using testing::ScopedEnv;
using testing::TempDir;

// sys_days is midnight UTC of the given date, so the hours and minutes are added in UTC, whatever
// the local zone.
system_clock::time_point utc(int y, unsigned m, unsigned d, hours h = hours{0},
                             minutes min = minutes{0}) {
  return sys_days{year{y} / m / d} + h + min;
}

TEST(DailyLogFileTest, NamesFilesByTheUtcDate) {
  EXPECT_EQ(daily_log_file_name(utc(2026, 1, 31)), "murmurpad.2026-01-31.log");
  EXPECT_EQ(daily_log_file_name(utc(2026, 1, 31, hours{23}, minutes{59})),
            "murmurpad.2026-01-31.log");
  EXPECT_EQ(daily_log_file_name(utc(2024, 2, 29, hours{12})), "murmurpad.2024-02-29.log");
  EXPECT_EQ(daily_log_file_name(utc(2000, 1, 1)), "murmurpad.2000-01-01.log");

  // Far from UTC the local date differs from the UTC date for most of the day.
  ScopedEnv tz("TZ", "KIT-14");  // UTC+14, needs no time-zone data
  // The C library rereads TZ here. POSIX offsets count westwards, which is why 14 hours ahead of
  // UTC is written with a minus.
  tzset();
  // 13:00 UTC is 03:00 on 1 February in this zone, so a name built from local time would show the
  // wrong day.
  EXPECT_EQ(daily_log_file_name(utc(2026, 1, 31, hours{13})), "murmurpad.2026-01-31.log");
}

TEST(DailyLogFileTest, WritesTheFileOfTheCurrentUtcDateAndMovesOnAtMidnight) {
  TempDir dir;
  auto now = utc(2026, 1, 31, hours{23}, minutes{59});
  // The clock captures now by reference, so changing the variable later moves the time that the
  // open file sees.
  auto file = DailyLogFile::open(dir.path(), [&] { return now; });
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ((*file)->current_path(), dir.path() / "murmurpad.2026-01-31.log");

  (*file)->write_line("first");
  // 23:59 plus one minute is 00:00 on 1 February. The next write has to switch files, and "first"
  // must stay alone in the old one.
  now += minutes{1};
  (*file)->write_line("second");
  (*file)->write_line("third");
  (*file)->flush();

  EXPECT_EQ((*file)->current_path(), dir.path() / "murmurpad.2026-02-01.log");
  EXPECT_EQ(testing::read_file(dir.path() / "murmurpad.2026-01-31.log"), "first\n");
  EXPECT_EQ(testing::read_file(dir.path() / "murmurpad.2026-02-01.log"), "second\nthird\n");
}

TEST(DailyLogFileTest, AppendsToTheFileOfTheDayAfterARestart) {
  TempDir dir;
  testing::write_file(dir.path() / "murmurpad.2026-01-31.log", "earlier run\n");
  auto file = DailyLogFile::open(dir.path(), [] { return utc(2026, 1, 31, hours{9}); });
  ASSERT_TRUE(file.has_value()) << file.error();
  (*file)->write_line("this run");
  (*file)->flush();
  EXPECT_EQ(testing::read_file(dir.path() / "murmurpad.2026-01-31.log"), "earlier run\nthis run\n");
}

TEST(DailyLogFileTest, RealClockNamesTheFileByTodaysUtcDate) {
  TempDir dir;
  ScopedEnv tz("TZ", "KIT-14");
  tzset();
  // The name is taken before and after the open, because midnight UTC may pass in between; either
  // day is then right.
  const auto before = daily_log_file_name(system_clock::now());
  auto file = DailyLogFile::open(dir.path());
  ASSERT_TRUE(file.has_value()) << file.error();
  const auto after = daily_log_file_name(system_clock::now());
  const auto name = (*file)->current_path().filename().string();
  EXPECT_TRUE(name == before || name == after) << name;
  EXPECT_TRUE(fs::exists((*file)->current_path()));
}

TEST(DailyLogFileTest, OpeningAFileLeavesAtMostTenLogFiles) {
  TempDir dir;
  // Created oldest first; the names say nothing about the age on purpose.
  std::vector<std::string> created;
  for (int i = 0; i < 12; ++i) {
    // Names run from "z" for the oldest down to "o" for the newest. Choosing by name order would
    // therefore remove the wrong end of the list.
    created.push_back("murmurpad.old-" + std::string(1, static_cast<char>('z' - i)) + ".log");
    testing::write_file(dir.path() / created.back(), "x");
    // Keeps creation times apart: the kernel stamps files from a clock that advances once a tick
    // (up to 10 ms), so files made a few milliseconds apart can share a time stamp.
    std::this_thread::sleep_for(milliseconds{20});
  }
  // None of these three may count towards the ten or be removed: two do not have the "murmurpad."
  // prefix with the ".log" ending, and the third has both but is a directory.
  testing::write_file(dir.path() / "notes.txt", "");
  testing::write_file(dir.path() / "other.log", "");
  fs::create_directory(dir.path() / "murmurpad.dir.log");

  auto file = DailyLogFile::open(dir.path(), [] { return utc(2026, 3, 1); });
  ASSERT_TRUE(file.has_value()) << file.error();

  // The three oldest are gone: nine remain, and the new file makes ten.
  std::vector<std::string> expected(created.begin() + 3, created.end());
  expected.push_back("murmurpad.2026-03-01.log");
  expected.push_back("murmurpad.dir.log");
  expected.push_back("notes.txt");
  expected.push_back("other.log");
  // names_in returns sorted names, so the expected list needs the same order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(DailyLogFileTest, FailsWhenTheFileCannotBeCreated) {
  TempDir dir;
  // A directory already holds the day's name, so opening it for writing fails, whatever
  // permissions the user has.
  fs::create_directory(dir.path() / "murmurpad.2026-03-01.log");
  auto file = DailyLogFile::open(dir.path(), [] { return utc(2026, 3, 1); });
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().find("murmurpad.2026-03-01.log"), std::string::npos) << file.error();
}

}  // namespace
}  // namespace murmurpad::log

// The history file of older versions is migrated into week files once per process, so each test
// has a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/week_files.hpp"
#include "history_fixture.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing::HistoryFixture;
using testing::ids_of;
using testing::record_at;

namespace fs = std::filesystem;

TEST(LegacyHistory, AnEmptyLegacyFileIsRemovedOnceAndForAll) {
  HistoryFixture f;
  write_file(f.base() / "history.json", " [] ");
  Result<bool> migrated = migrate_legacy_history(f.manager);
  ASSERT_TRUE(migrated) << migrated.error();
  EXPECT_TRUE(*migrated);
  EXPECT_FALSE(fs::exists(f.base() / "history.json"));
  EXPECT_FALSE(fs::exists(f.base() / "history"));
  // Later legacy files are left alone for the rest of the process.
  write_file(f.base() / "history.json", R"([{"id":"late"}])");
  EXPECT_FALSE(*migrate_legacy_history(f.manager));
  EXPECT_TRUE(fs::exists(f.base() / "history.json"));
}

TEST(LegacyHistory, AnUnparsableLegacyFileFailsEveryLoadAndTouchesNoWeek) {
  HistoryFixture f;
  ASSERT_TRUE(save_history_records(*f.dirs, {record_at("kept", "2025-01-06T08:00:00Z")}));
  const std::string before = *read_file(f.week("2025-W02.json"));
  write_file(f.base() / "history.json", "[{");
  for (int i = 0; i < 2; ++i) {
    Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
    ASSERT_FALSE(all);
    EXPECT_TRUE(all.error().starts_with("Failed to parse legacy history: ")) << all.error();
  }
  EXPECT_EQ(*read_file(f.week("2025-W02.json")), before);
}

TEST(LegacyHistory, AMigrationThatRunsAgainKeepsTheRecordsStoredSince) {
  HistoryFixture f;
  // A first migration wrote the week but could not remove the legacy file; a newer record has
  // been stored in that week since.
  write_file(f.base() / "history.json",
             R"([{"id":"old1","timestamp":"2025-01-06T08:00:00Z","text":"one"},)"
             R"({"id":"old2","timestamp":"2024-12-20T08:00:00Z","text":"two"}])");
  ASSERT_TRUE(write_week_file(
      *f.dirs, "2025-W02.json",
      {record_at("old1", "2025-01-06T08:00:00Z"), record_at("newer", "2025-01-07T08:00:00Z")}));
  Result<std::vector<HistoryRecord>> all = load_all_history_records(f.manager);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(ids_of(*all), (std::vector<std::string>{"old1", "newer", "old2"}));
  EXPECT_FALSE(fs::exists(f.base() / "history.json"));
  EXPECT_TRUE(fs::exists(f.week("2024-W51.json")));
}

}  // namespace
}  // namespace murmurpad::history

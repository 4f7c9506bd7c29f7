// Two back ends on one settings directory, as when the headless driver runs beside the
// application: each store that a command reads, changes and writes back must keep the changes of
// both processes. The drivers take turns, one request at a time, each after both have started, so
// a process that changes its own older copy of a store writes over what the other one saved.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A request of one driver, and what its answer line must contain.
struct Turn {
  int driver;  // 0 or 1
  std::string name;
  json args;
  std::string answer_part;
};

struct StoreCase {
  std::string store;
  std::function<void(const fs::path& data_dir)> prepare;
  std::vector<Turn> turns;
  // What is wrong with the files afterwards, or "".
  std::function<std::string(const fs::path& data_dir)> lost;
};

json stored_json(const fs::path& path) {
  return json::parse(read_file(path).value_or("null"), nullptr, false);
}

std::vector<Turn> shortcut_turns(int each) {
  std::vector<Turn> turns;
  for (int i = 0; i < each; ++i) {
    for (int driver : {0, 1}) {
      const std::string keys = "Control+Alt+F" + std::to_string(1 + driver * each + i);
      turns.push_back(
          {driver, "add_shortcut", {{"keys", keys}, {"mode", "Hold"}, {"action", "Record"}}, keys});
    }
  }
  return turns;
}

std::string missing_shortcuts(const fs::path& data_dir, int each) {
  std::set<std::string> keys;
  for (const json& entry : stored_json(data_dir / "shortcuts.json")) {
    if (entry.is_object()) keys.insert(entry.value("keys", ""));
  }
  std::string missing;
  for (int i = 1; i <= 2 * each; ++i) {
    const std::string added = "Control+Alt+F" + std::to_string(i);
    if (!keys.contains(added)) missing += added + " ";
  }
  return missing;
}

// Enough characters for an achievement that start-up leaves pending.
constexpr std::string_view kStatsWithPendingAchievement = R"({"total_characters": 180000,
  "total_recordings": 10, "first_use_date": "2024-01-01T00:00:00Z",
  "last_use_date": "2024-01-02T00:00:00Z", "daily_streak": 1, "daily_streak_days": 1,
  "weekly_streak": 2, "average_cpm": 80.0, "total_minutes_saved": 3.5, "daily_usage": [],
  "language_stats": {}, "share_stats": {"total_shares": 0, "daily_shares": 0,
  "weekly_shares": 0}})";

std::string lost_statistics(const fs::path& data_dir) {
  const json stats = stored_json(data_dir / "user_stats.json");
  if (!stats.is_object()) return "no statistics file";
  std::string lost;
  if (stats["share_stats"].value("total_shares", 0) != 1) lost += "the counted share; ";
  const json& achievements = stats["achievements"];
  if (!achievements.value("pending_notifications", json::array()).empty()) {
    lost += "the acknowledgement; ";
  }
  return lost;
}

std::string lost_device_settings(const fs::path& data_dir) {
  const json config = stored_json(data_dir / "device_priorities.json");
  if (!config.is_object()) return "no device file";
  std::string lost;
  if (config.value("auto_switch_enabled", true)) lost += "the switch turned off; ";
  if (config["device_priorities"] != json::array({"usb_mic"})) lost += "the priorities; ";
  return lost;
}

std::vector<StoreCase> store_cases() {
  constexpr int kEach = 4;
  return {
      {"shortcuts",
       {},
       shortcut_turns(kEach),
       [](const fs::path& dir) { return missing_shortcuts(dir, kEach); }},
      {"statistics",
       [](const fs::path& dir) {
         write_file(dir / "user_stats.json", kStatsWithPendingAchievement);
       },
       {{0, "record_stats_share", json::object(), R"("counted":true)"},
        {1, "acknowledge_achievements", json::object(), "milestone_classic_story"}},
       lost_statistics},
      {"device settings",
       {},
       {{1, "toggle_device_auto_switch", {{"enabled", false}}, R"("ok":null)"},
        {0, "update_device_priorities", {{"deviceIds", {"usb_mic"}}}, R"("ok":null)"}},
       lost_device_settings},
  };
}

TEST(TwoDrivers, EveryReadChangeWriteStoreKeepsTheChangesOfBoth) {
  for (const StoreCase& store : store_cases()) {
    SCOPED_TRACE(store.store);
    TempHome home;
    TempDir outputs;
    if (store.prepare) store.prepare(home.data_dir());
    HeadlessDriver drivers[2] = {HeadlessDriver(outputs.path() / "first.out"),
                                 HeadlessDriver(outputs.path() / "second.out")};
    for (HeadlessDriver& driver : drivers)
      ASSERT_EQ(driver.ask("get_platform"), R"({"id":1,"ok":"linux"})");
    for (const Turn& turn : store.turns) {
      const std::string answer = drivers[turn.driver].ask(turn.name, turn.args);
      EXPECT_NE(answer.find(turn.answer_part), std::string::npos) << turn.name << ": " << answer;
    }
    EXPECT_EQ(store.lost(home.data_dir()), "");
  }
}

}  // namespace
}  // namespace murmurpad::testing

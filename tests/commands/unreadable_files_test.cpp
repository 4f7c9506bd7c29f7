// A save over a settings file that the program cannot read keeps that file aside first: the
// user's bytes survive as "<name>.invalid-<UTC time>" and the save goes through. (The device
// auto-switch toggle reloads its file first and answers the read error instead: its own test in
// tests/audio/capture.)
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(UnreadableFiles, ASaveKeepsTheUnreadableFileAside) {
  const struct {
    const char* file;
    std::string bytes;  // empty: a folder
    const char* command;
    json args;
  } cases[] = {
      {"history_settings.json",
       "{\"retention_days\": \"thirty\"}",
       "save_history_settings",
       {{"settings", {{"retention_days", 30}, {"max_records", 5}}}}},
      {"history_settings.json",
       "",
       "save_history_settings",
       {{"settings", {{"retention_days", 30}, {"max_records", 5}}}}},
      {"onboarding_choice.json", "\"Both\"", "complete_onboarding_choice", {{"choice", "Cloud"}}},
      {"onboarding_choice.json", "\"\xff\"", "complete_onboarding_choice", {{"choice", "Cloud"}}},
      {"device_priorities.json",
       "{\"device_priorities\": [",
       "update_device_priorities",
       {{"deviceIds", {"usb_mic"}}}},
  };
  for (const auto& c : cases) {
    const murmurpad::testing::TempHome home;
    const fs::path path = home.data_dir() / c.file;
    const std::string what = std::string(c.file) + " " + (c.bytes.empty() ? "folder" : c.bytes);
    murmurpad::testing::plant_unreadable(path, c.bytes);
    const auto session = murmurpad::testing::run_headless_command(
        murmurpad::testing::kHeadlessProgram, c.command, c.args);
    ASSERT_EQ(session.by_id.count(1), 1u) << what;
    EXPECT_TRUE(session.by_id.at(1).front().contains("ok"))
        << what << ": " << session.by_id.at(1).front();
    EXPECT_TRUE(fs::is_regular_file(path)) << what;
    EXPECT_EQ(murmurpad::testing::copies_kept_aside(path, c.bytes), 1) << what;
  }
}

}  // namespace
}  // namespace murmurpad::commands

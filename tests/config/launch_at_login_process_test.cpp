// Launch at login against a scripted desktop that does not do what it is asked. The commands are
// registered once per process over the test's stand-ins, so each test has a process of its own.
#include <gtest/gtest.h>

#include "config_in_process.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

class ScriptedLaunchAtLogin : public ::testing::Test {
 protected:
  void SetUp() override { register_with_stand_ins(desktop_); }
  std::string setting() {
    return read_file(home_.data_dir() / "auto_start.txt").value_or("<missing>");
  }
  TempHome home_;
  StandInDesktop desktop_;
};

TEST_F(ScriptedLaunchAtLogin, ToggleReportsTheStateTheDesktopVerified) {
  desktop_.switches_take_effect = false;
  EXPECT_EQ(invoke("toggle_autostart"), json({{"ok", false}}));
  EXPECT_EQ(setting(), "false");
  EXPECT_EQ(desktop_.menu_updates, 1);
}

TEST_F(ScriptedLaunchAtLogin, QueryFailuresAndRefusedSaves) {
  desktop_.query_fails = true;
  EXPECT_EQ(
      invoke("toggle_autostart"),
      json({{"err", "Failed to check autostart status: the desktop session does not answer"}}));
  EXPECT_EQ(
      invoke("is_autostart_enabled"),
      json({{"err", "Failed to check autostart status: the desktop session does not answer"}}));
  // The boolean reader falls back to the stored setting.
  EXPECT_EQ(invoke("get_boolean_setting", {{"settingName", "auto_start"}}), json({{"ok", true}}));
  EXPECT_EQ(setting(), "<missing>");
  desktop_.query_fails = false;
  EXPECT_EQ(invoke("save_boolean_setting", {{"settingName", "autostart"}, {"value", true}}),
            json({{"ok", "Auto Start setting saved successfully"}}));
  EXPECT_TRUE(desktop_.login_enabled);
  EXPECT_EQ(setting(), "true");
}

}  // namespace
}  // namespace murmurpad::testing

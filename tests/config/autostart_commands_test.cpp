// Launch at login against the XDG autostart entry of the test HOME; the mute and cue-sound flags.
#include <gtest/gtest.h>

#include "config_headless.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using AutostartCommands = ConfigHeadless;

std::filesystem::path entry_path(const TempHome&) {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" /
         "com.murmurpad.app.desktop";
}

TEST_F(AutostartCommands, ToggleWritesTheEntryAndTheSetting) {
  const HeadlessSession on = run({headless_request(1, "toggle_autostart")});
  EXPECT_EQ(answer(on, 1)["ok"], true);
  EXPECT_TRUE(std::filesystem::exists(entry_path(home_)));
  EXPECT_EQ(file("auto_start.txt"), "true");
  ASSERT_EQ(events(on).size(), 1U);
  EXPECT_EQ(events(on)[0]["payload"].dump(), R"({"setting":"autostart","value":true})");
  EXPECT_NE(on.stderr_text.find("🚀 [Autostart] ✅ 验证成功"), std::string::npos);
  EXPECT_EQ(call("is_autostart_enabled")["ok"], true);
  EXPECT_EQ(call("get_boolean_setting", {{"settingName", "AutoStart"}})["ok"], true);

  EXPECT_EQ(call("toggle_autostart")["ok"], false);
  EXPECT_FALSE(std::filesystem::exists(entry_path(home_)));
  EXPECT_EQ(file("auto_start.txt"), "false");
}

TEST_F(AutostartCommands, OnlyTheMainGroupsSwitchesCount) {
  struct Case {
    std::string text;
    bool enabled;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false", false},
      {"[Desktop Entry]\nHidden=trueish\nHidden[de]=true\nX-Hidden=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action quiet]\nHidden=true\n", true},
  };
  for (const Case& c : cases) {
    write_file(entry_path(home_), c.text);
    EXPECT_EQ(call("is_autostart_enabled")["ok"], c.enabled) << c.text;
  }
}

TEST_F(AutostartCommands, FlagCommandsWriteTheSharedFiles) {
  const HeadlessSession saved = run({
      headless_request(1, "save_beep_sounds_enabled", {{"beepEnabled", false}}),
      headless_request(2, "save_mute_when_dictating", {{"muteEnabled", false}}),
  });
  EXPECT_EQ(answer(saved, 1)["ok"], "Beep sounds enabled setting saved successfully");
  EXPECT_EQ(answer(saved, 2)["ok"], "Mute when dictating setting saved successfully");
  EXPECT_TRUE(events(saved).empty());
  EXPECT_EQ(file("beep_sounds_enabled.txt"), "false");
  EXPECT_EQ(mode("mute_when_dictating.txt"), 0600U);
  // A new start loads the copies from the files; "enabled" reads as on, a word in capitals not.
  write_file(settings("mute_when_dictating.txt"), " enabled\n");
  write_file(settings("beep_sounds_enabled.txt"), "TRUE");
  const HeadlessSession read = run({
      headless_request(1, "get_mute_when_dictating"),
      headless_request(2, "get_beep_sounds_enabled"),
  });
  EXPECT_EQ(answer(read, 1)["ok"], true);
  EXPECT_EQ(answer(read, 2)["ok"], false);
}

}  // namespace
}  // namespace murmurpad::testing

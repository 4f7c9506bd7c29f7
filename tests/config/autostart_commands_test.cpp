// Launch at login against the XDG autostart entry of the test HOME; the mute and cue-sound flags.
#include <gtest/gtest.h>

#include "config_headless.hpp"
#include "support/build_paths.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using AutostartCommands = ConfigHeadless;

std::filesystem::path entry_path(const TempHome&) {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" /
         "com.murmurpad.app.desktop";
}

// The driver laid out as an installed program: <prefix>/bin/murmurpad beside
// <prefix>/share/murmurpad, the same executable file under the installed name.
std::filesystem::path install_driver(const std::filesystem::path& prefix) {
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "murmurpad");
  const std::filesystem::path installed = prefix / "bin" / "murmurpad";
  std::error_code error;
  std::filesystem::create_hard_link(kHeadlessProgram, installed, error);
  if (error) std::filesystem::copy_file(kHeadlessProgram, installed);
  return installed;
}

class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) : saved_(std::getenv("PATH")) {
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST_F(AutostartCommands, ToggleWritesTheEntryAndTheSetting) {
  const std::filesystem::path installed = install_driver(home_.path() / "prefix");
  const ScopedPath path((installed.parent_path().string() + ":") + std::getenv("PATH"));
  const HeadlessSession on = run_headless(installed, {headless_request(1, "toggle_autostart")});
  EXPECT_EQ(answer(on, 1)["ok"], true) << on.stderr_text;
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

// What the entry starts: the installed program by name where the PATH finds this very program
// first (an upgrade replaces the file and the entry keeps working), else by its path; a program
// run from its build tree writes no entry, which would start nothing once the tree is gone.
TEST_F(AutostartCommands, TheEntryNamesTheInstalledProgram) {
  const std::filesystem::path installed = install_driver(home_.path() / "prefix");
  const std::filesystem::path other = install_driver(home_.path() / "other");
  const std::string system_path = std::getenv("PATH");
  struct Case {
    std::string name;
    std::filesystem::path program;
    std::string path;
    std::string exec;  // the Exec line, or "" for no entry
  };
  const Case cases[] = {
      {"first on the PATH", installed, installed.parent_path().string() + ":" + system_path,
       "Exec=\"murmurpad\" --silent"},
      {"another copy first on the PATH", installed,
       other.parent_path().string() + ":" + installed.parent_path().string() + ":" + system_path,
       "Exec=\"" + installed.string() + "\" --silent"},
      {"not on the PATH", installed, system_path, "Exec=\"" + installed.string() + "\" --silent"},
      {"a build tree", kHeadlessProgram, system_path, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(entry_path(home_));
    const ScopedPath path(c.path);
    const json reply =
        answer(run_headless(c.program, {headless_request(1, "toggle_autostart")}), 1);
    if (c.exec.empty()) {
      EXPECT_EQ(reply["err"],
                "Failed to enable autostart: Launch at login needs an installed "
                "Murmurpad; this one runs from " +
                    std::filesystem::path(kHeadlessProgram).parent_path().string());
      EXPECT_FALSE(std::filesystem::exists(entry_path(home_)));
      continue;
    }
    EXPECT_EQ(reply["ok"], true);
    const std::string entry = read_file(entry_path(home_)).value_or("");
    EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=com.murmurpad.app\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nStartupWMClass=com.murmurpad.app\n"), std::string::npos) << entry;
    // Switched off again for the next case.
    EXPECT_EQ(answer(run_headless(c.program, {headless_request(1, "toggle_autostart")}), 1)["ok"],
              false);
  }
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

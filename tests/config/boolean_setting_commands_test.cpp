// The boolean settings by name: files and events through the headless back end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config_headless.hpp"
#include "core/boolean_settings.hpp"
#include "support/without_home.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using BooleanSettingCommands = ConfigHeadless;

// Two runs build the state: the first saves four cases, the second saves the agc_enabled alias.
// The loop then checks the reply, file, permission bits and event of each case, and a third run
// sends names that must be refused. That run comes last because it checks that a file from the
// first run is unchanged.
TEST_F(BooleanSettingCommands, SavedUnderItsFileAndAnnouncedUnderTheSentName) {
  struct Case {
    std::string name;
    bool value;
    std::string file;
    std::string answer;
    std::string event_setting;
  };
  // The sent name may differ in case and underscores. File and answer belong to the setting it
  // resolves to, while the event carries the sent name lowercased and without underscores:
  // Mute_When_Dictating is announced as mutewhendictating. AUTO_GAIN_CONTROL and agc_enabled share
  // a file and an answer but differ in the event.
  const Case cases[] = {
      {"AUTO_GAIN_CONTROL", true, "agc_enabled.txt", "Auto Gain Control setting saved successfully",
       "autogaincontrol"},
      {"agc_enabled", true, "agc_enabled.txt", "Auto Gain Control setting saved successfully",
       "agcenabled"},
      {"CrashReports", false, "crash_artifacts_enabled.txt",
       "Crash Artifacts setting saved successfully", "crashreports"},
      {"beep_sounds", false, "beep_sounds_enabled.txt", "Beep Sounds setting saved successfully",
       "beepsounds"},
      {"Mute_When_Dictating", false, "mute_when_dictating.txt",
       "Mute When Dictating setting saved successfully", "mutewhendictating"},
  };
  // Each case writes a file of its own, so one start serves them all.
  std::vector<json> requests;
  for (const Case& c : cases) {
    // The id is the position in the table plus one, since size() is read before the push.
    requests.push_back(headless_request(static_cast<int>(requests.size()) + 1,
                                        "save_boolean_setting",
                                        {{"settingName", c.name}, {"value", c.value}}));
  }
  // Both names write agc_enabled.txt, and requests of one run may be handled at once. The other
  // requests keep their ids, so this run holds 1, 3, 4 and 5.
  requests.erase(requests.begin() + 1);  // agc_enabled below, after AUTO_GAIN_CONTROL
  const HeadlessSession session = run(requests);
  // Keeps id 2, the place of this case in the table, so the loop below can look it up by index.
  const HeadlessSession alias = run({headless_request(
      2, "save_boolean_setting", {{"settingName", "agc_enabled"}, {"value", true}})});
  std::vector<json> announced = events(session);
  const std::vector<json> alias_events = events(alias);
  announced.insert(announced.end(), alias_events.begin(), alias_events.end());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int id = static_cast<int>(i) + 1;
    EXPECT_EQ(answer(id == 2 ? alias : session, id)["ok"], c.answer) << c.name;
    EXPECT_EQ(file(c.file), c.value ? "true" : "false") << c.name;
    EXPECT_EQ(mode(c.file), 0600U) << c.name;
    // The payloads in the table are all different, so one match per case here and a total of five
    // below leave no room for a stray or repeated event.
    const json payload = {{"setting", c.event_setting}, {"value", c.value}};
    EXPECT_EQ(std::count_if(announced.begin(), announced.end(),
                            [&](const json& event) { return event["payload"] == payload; }),
              1)
        << c.name;
  }
  EXPECT_EQ(announced.size(), std::size(cases));

  // beep_sounds_enabled is the stem of a settings file but not a name the command accepts.
  const HeadlessSession refused = run({
      headless_request(1, "save_boolean_setting",
                       {{"settingName", "beep_sounds_enabled"}, {"value", true}}),
      headless_request(2, "get_boolean_setting", {{"settingName", "analytics_enabled"}}),
  });
  EXPECT_EQ(answer(refused, 1)["err"], "Unknown boolean setting: beep_sounds_enabled");
  EXPECT_EQ(answer(refused, 2)["err"], "Unknown boolean setting: analytics_enabled");
  EXPECT_TRUE(events(refused).empty());
  // Still the value from the first run: the refused request asked for true and wrote nothing.
  EXPECT_EQ(file("beep_sounds_enabled.txt"), "false");
}

TEST_F(BooleanSettingCommands, ReadersGiveStoredValuesOrDefaults) {
  write_file(settings("voice_translation.txt"), "true");
  // Only voice_translation has a file here, so windows_minidumps shows the default.
  const HeadlessSession read = run({
      headless_request(1, "get_boolean_setting", {{"settingName", "voicetranslation"}}),
      headless_request(2, "get_boolean_setting", {{"settingName", "windows_minidumps"}}),
      headless_request(3, "get_all_boolean_settings"),
  });
  EXPECT_EQ(answer(read, 1)["ok"], true);
  EXPECT_EQ(answer(read, 2)["ok"], false);
  const json all = answer(read, 3)["ok"];
  // Settings without a file are listed too. A setting added to the program changes this count here
  // and in the next test.
  EXPECT_EQ(all.size(), 22U);
  EXPECT_EQ(all["voice_translation"], true);
  EXPECT_EQ(all["retain_microphone_permission"], true);
}

TEST_F(BooleanSettingCommands, UnusableSettingsDirectoryGivesAllDefaults) {
  // A regular file in the middle of the path makes creating the directory fail whatever the
  // permissions, even for root.
  write_file(home_.path() / "not-a-directory", "x");
  ScopedEnv config_dir("MURMUR_PAD_TEST_CONFIG_DIR",
                       (home_.path() / "not-a-directory" / "dir").string());
  const json all = call("get_all_boolean_settings")["ok"];
  EXPECT_EQ(all.size(), 22U);
  // One default of each value, so an answer that is uniformly true or false cannot pass.
  EXPECT_EQ(all["auto_start"], true);
  EXPECT_EQ(all["monochrome_tray_icon"], false);
}

// Without a home directory the settings live in the private temporary folder of the run, as the
// load of all settings has them: a saved setting is stored and read back, not refused.
TEST(BooleanSettingCommandsDeathTest, WithoutAHomeDirectoryASavedSettingIsReadBack) {
  if (!can_drop_home()) GTEST_SKIP() << "needs root to drop the home directory";
  TempDir shared;
  // The child writes here after drop_home(). chmod sets the bits exactly, without the umask taking
  // some away.
  ASSERT_EQ(::chmod(shared.path().c_str(), 0777), 0);
  // The block runs in a child process, so the dropped home and TMPDIR do not reach the other
  // tests. One driver takes both requests in turn, hence ids 1 and 2. The verdict leaves only as
  // the exit code; the replies go to stderr to explain a failure, and the empty pattern accepts
  // whatever is printed.
  EXPECT_EXIT(
      {
        drop_home();
        ::setenv("TMPDIR", shared.path().c_str(), 1);
        HeadlessDriver driver(shared.path() / "driver.out");
        const std::string saved = driver.ask(
            "save_boolean_setting", {{"settingName", "voicetranslation"}, {"value", true}});
        const std::string read =
            driver.ask("get_boolean_setting", {{"settingName", "voicetranslation"}});
        driver.close_input();
        (void)driver.wait(std::chrono::seconds(60));
        std::fprintf(stderr, "%s\n%s\n", saved.c_str(), read.c_str());
        const bool ok =
            saved == R"({"id":1,"ok":"Voice Translation setting saved successfully"})" &&
            read == R"({"id":2,"ok":true})";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace murmurpad::testing

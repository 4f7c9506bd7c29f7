#include "core/boolean_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "file_mode.hpp"
#include "log/log.hpp"
#include "os/file_lock.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using enum BooleanSetting;
using murmurpad::testing::mode_of;
using murmurpad::testing::read_file;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempDir;
using murmurpad::testing::TempHome;
using murmurpad::testing::write_file;
using ::testing::StartsWith;

TEST(ReadBooleanSettingTest, StoredTextIsReadLeniently) {
  struct Case {
    std::string content;
    std::optional<bool> value;  // nullopt: the setting's default
  };
  const Case cases[] = {
      {"true", true},
      {"false", false},
      {" \tYeS\n", true},
      {"OFF", false},
      {"1", true},
      {"0", false},
      {"on", true},
      {"no", false},
      {"Enabled\r\n", true},
      {"DISABLED", false},
      {"\xC2\xA0on\xE3\x80\x80", true},  // Unicode white space is trimmed too
      {"2", std::nullopt},
      {"maybe", std::nullopt},
      {"t rue", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
  };
  TempDir dir;
  // One setting that defaults to true and one that defaults to false tell a
  // default apart.
  for (BooleanSetting setting : {analytics, windows_minidumps}) {
    for (const Case& c : cases) {
      write_file(dir.path() / boolean_setting_file_name(setting), c.content);
      auto value = read_boolean_setting(dir.path(), setting);
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(*value, c.value.value_or(boolean_setting_default(setting)))
          << boolean_setting_key(setting) << " holding \"" << c.content << '"';
    }
  }
}

TEST(ReadBooleanSettingTest, MissingFileGivesTheDefaultWithoutTakingTheLock) {
  TempDir dir;
  EXPECT_EQ(read_boolean_setting(dir.path(), disable_clipboard), true);
  EXPECT_EQ(read_boolean_setting(dir.path(), voice_translation), false);
  EXPECT_EQ(read_boolean_setting(dir.path() / "missing", analytics), true);
  EXPECT_FALSE(fs::exists(os::lock_file_path(dir.path() / "disable_clipboard.txt")));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(ReadBooleanSettingTest, TextThatIsNotUtf8GivesTheDefaultAndAWarning) {
  TempDir dir;
  write_file(dir.path() / "local_preview.txt", "\xff\xfe");
  write_file(dir.path() / "monochrome_tray_icon.txt", "true\xff");
  log::ScopedCapture capture;
  EXPECT_EQ(read_boolean_setting(dir.path(), local_preview), true);
  EXPECT_EQ(read_boolean_setting(dir.path(), monochrome_tray_icon), false);
  EXPECT_TRUE(capture.contains(
      log::Level::warn, "Local Preview setting is not valid UTF-8; ignoring and using defaults"));
}

TEST(ReadBooleanSettingTest, ReadFailureNamesTheSetting) {
  TempDir dir;
  fs::create_directory(dir.path() / "agc_enabled.txt");
  auto value = read_boolean_setting(dir.path(), auto_gain_control);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "Failed to read Auto Gain Control setting: Is a directory");
}

TEST(WriteBooleanSettingTest, StoresExactlyTrueOrFalseInAnOwnerOnlyFile) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  const fs::path settings = dir.path() / "not" / "yet" / "there";
  ASSERT_TRUE(write_boolean_setting(settings, auto_gain_control, true));
  EXPECT_EQ(read_file(settings / "agc_enabled.txt"), "true");
  EXPECT_EQ(mode_of(settings / "agc_enabled.txt"), 0600);
  EXPECT_EQ(read_boolean_setting(settings, auto_gain_control), true);

  ::chmod((settings / "agc_enabled.txt").c_str(), 0644);
  ASSERT_TRUE(write_boolean_setting(settings, auto_gain_control, false));
  ::umask(old_mask);
  EXPECT_EQ(read_file(settings / "agc_enabled.txt"), "false");
  EXPECT_EQ(mode_of(settings / "agc_enabled.txt"), 0600);
  EXPECT_EQ(read_boolean_setting(settings, auto_gain_control), false);
}

TEST(WriteBooleanSettingTest, FailureNamesTheSetting) {
  TempDir dir;
  fs::create_directory(dir.path() / "auto_start.txt");
  auto written = write_boolean_setting(dir.path(), auto_start, false);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), StartsWith("Failed to write Auto Start setting: "));

  write_file(dir.path() / "plain_file", "x");
  auto no_dir = write_boolean_setting(dir.path() / "plain_file" / "sub", auto_start, false);
  ASSERT_FALSE(no_dir);
  EXPECT_THAT(no_dir.error(), StartsWith("Failed to create settings directory: "));
}

TEST(BooleanSettingFileExistsTest, TellsAStoredChoiceFromAFirstRun) {
  TempDir dir;
  EXPECT_FALSE(boolean_setting_file_exists(dir.path(), auto_start));
  ASSERT_TRUE(write_boolean_setting(dir.path(), auto_start, false));
  EXPECT_TRUE(boolean_setting_file_exists(dir.path(), auto_start));
  EXPECT_FALSE(boolean_setting_file_exists(dir.path() / "missing", auto_start));
}

TEST(LoadAllBooleanSettingsTest, NoFilesGiveTheDefaults) {
  TempHome home;
  EXPECT_EQ(load_all_boolean_settings(), boolean_setting_defaults());
}

TEST(LoadAllBooleanSettingsTest, ReadsTheStoredValuesAndDefaultsWhatFails) {
  TempHome home;
  ASSERT_TRUE(write_boolean_setting(home.data_dir(), analytics, false));
  ASSERT_TRUE(write_boolean_setting(home.data_dir(), voice_translation, true));
  fs::create_directory(home.data_dir() / "auto_start.txt");  // unreadable: counts as default
  write_file(home.data_dir() / "beep_sounds_enabled.txt", "off");

  auto expected = boolean_setting_defaults();
  expected["analytics"] = false;
  expected["voice_translation"] = true;
  expected["beep_sounds"] = false;
  EXPECT_EQ(load_all_boolean_settings(), expected);
}

TEST(LoadAllBooleanSettingsTest, OverrideIsHonouredButNotByTheAppDataRead) {
  TempHome home;
  TempDir override_dir;
  ScopedEnv env("MURMUR_PAD_TEST_CONFIG_DIR", override_dir.path().string());
  ASSERT_TRUE(write_boolean_setting(home.data_dir(), punctuation_optimization, true));
  ASSERT_TRUE(write_boolean_setting(override_dir.path(), punctuation_optimization, false));
  ASSERT_TRUE(write_boolean_setting(override_dir.path(), cjk_latin_spacing, false));

  const auto all = load_all_boolean_settings();
  EXPECT_EQ(all.at("punctuation_optimization"), false);
  EXPECT_EQ(all.at("cjk_latin_spacing"), false);

  EXPECT_EQ(read_boolean_setting_in_app_data(punctuation_optimization), true);
  EXPECT_EQ(read_boolean_setting_in_app_data(cjk_latin_spacing), true);
}

TEST(RetainMicrophoneFlagTest, HoldsTheLastLoadedValue) {
  TempHome home;
  EXPECT_TRUE(retain_microphone_permission_flag());
  ASSERT_TRUE(write_boolean_setting(home.data_dir(), retain_microphone_permission, false));
  EXPECT_TRUE(retain_microphone_permission_flag()) << "only a load refreshes the flag";
  load_retain_microphone_permission();
  EXPECT_FALSE(retain_microphone_permission_flag());

  fs::remove(home.data_dir() / "retain_microphone_permission.txt");
  fs::create_directory(home.data_dir() / "retain_microphone_permission.txt");
  load_retain_microphone_permission();
  EXPECT_TRUE(retain_microphone_permission_flag()) << "a failed read counts as true";
}

TEST(WriteFlagFileTest, StoresTheValueInAnOwnerOnlyFile) {
  TempDir dir;
  const fs::path path = dir.path() / "beep_sounds_enabled.txt";
  write_file(path, "true and more");
  ::chmod(path.c_str(), 0666);
  ASSERT_TRUE(write_flag_file(path, "beep sounds enabled", false));
  EXPECT_EQ(read_file(path), "false");
  EXPECT_EQ(mode_of(path), 0600);

  const fs::path blocked = dir.path() / "mute_when_dictating.txt";
  fs::create_directory(blocked);
  auto written = write_flag_file(blocked, "mute when dictating", true);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), StartsWith("Failed to write mute when dictating setting: "));
}

}  // namespace
}  // namespace murmurpad::core

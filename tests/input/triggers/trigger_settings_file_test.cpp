// trigger_settings.json on real files under a temporary HOME.
#include "input/trigger_settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::input {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::read_file;
using murmurpad::testing::TempHome;
using murmurpad::testing::write_file;

// Checks the settings file in both directions: the exact text and permissions that a write leaves,
// and what a read makes of good, odd, broken, blank and missing files. Each test creates a
// temporary home first, since the reader and writer take no path and work on the file found there.
// Broken content yields the defaults and moves the file aside, whereas trouble with the directory
// or with reading the file comes back as an error. The text below and the settings built by the
// next function describe the same data and must be changed together.
constexpr std::string_view kGolden = R"({
  "triggers": [
    {
      "source": "right_option",
      "behavior": "hold",
      "enabled": true,
      "action": "Record"
    },
    {
      "source": {
        "standard_shortcut": "Option+Tab"
      },
      "behavior": "single_or_long",
      "enabled": false,
      "action": "RecordWithEnter"
    }
  ],
  "double_tap_threshold_ms": 300,
  "hold_threshold_ms": 450
})";

// The values avoid the defaults on purpose where it matters: 300 and 450 differ from 320 and 500,
// and the second entry is disabled with another action. A reader that ignored those fields would
// therefore fail the round trip.
TriggerSettings golden_settings() {
  return TriggerSettings{.triggers = {{.source = TriggerSourceKind::RightOption,
                                       .behavior = TriggerBehavior::Hold,
                                       .enabled = true,
                                       .action = TriggerAction::Record},
                                      {.source = TriggerSource::standard_shortcut("Option+Tab"),
                                       .behavior = TriggerBehavior::SingleOrLong,
                                       .enabled = false,
                                       .action = TriggerAction::RecordWithEnter}},
                         .double_tap_threshold_ms = 300,
                         .hold_threshold_ms = 450};
}

fs::path settings_path(const TempHome& home) {
  return home.data_dir() / "trigger_settings.json";
}

// Matches on the prefix alone, so the tests do not depend on what follows "invalid-". The data
// directory must exist by then, because directory_iterator throws if it does not.
std::vector<fs::path> moved_aside(const TempHome& home) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(home.data_dir())) {
    if (entry.path().filename().string().starts_with("trigger_settings.json.invalid-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(TriggerSettingsFile, WritesTheGoldenTextAtomicallyForTheOwnerOnly) {
  TempHome home;
  ASSERT_TRUE(write_trigger_settings(golden_settings()));
  // Compared byte for byte, which fixes the key order, the two-space indent and the missing
  // newline at the end.
  EXPECT_EQ(read_file(settings_path(home)), std::string(kGolden));
  struct stat info {};
  ASSERT_EQ(::stat(settings_path(home).c_str(), &info), 0);
  // The mask strips the file type bits from st_mode; 0600 leaves reading and writing to the owner
  // and nothing to others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(home.data_dir())) {
    // The comparison adds 1 or 0. A lock file may stay beside the settings, so it is left out of
    // the count.
    files += entry.path().extension() != ".lock";
  }
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(load_trigger_settings(), golden_settings());
}

TEST(TriggerSettingsFile, DefaultsWriteThreeLinesAndAMissingFileReadsAsDefaults) {
  TempHome home;
  // Nothing has been written yet, so this is the missing file case: defaults and not an error.
  EXPECT_EQ(load_trigger_settings(), TriggerSettings{});
  ASSERT_TRUE(write_trigger_settings(TriggerSettings{}));
  EXPECT_EQ(read_file(settings_path(home)),
            "{\n  \"triggers\": [],\n  \"double_tap_threshold_ms\": 320,\n  "
            "\"hold_threshold_ms\": 500\n}");
}

TEST(TriggerSettingsFile, ReadsLenientForms) {
  TempHome home;
  // In the array form position replaces the key: triggers, double-tap threshold, hold threshold,
  // and within a trigger source, behavior, enabled, action. The unknown action "Launch" becomes
  // Record instead of spoiling the file.
  const struct {
    std::string text;
    TriggerSettings expected;
  } cases[] = {
      // Any key order, unknown keys, free white space; a missing action is Record.
      {R"( {"hold_threshold_ms":700,"extra":[1],"double_tap_threshold_ms":0,
           "triggers":[{"enabled":true,"behavior":"toggle","source":"mouse_x2"}]} )",
       {.triggers = {{.source = TriggerSourceKind::MouseX2,
                      .behavior = TriggerBehavior::Toggle,
                      .enabled = true}},
        .double_tap_threshold_ms = 0,
        .hold_threshold_ms = 700}},
      // An action that names none reads as Record; the array forms of the records.
      {R"([[["caps_lock","double_tap",false,"Launch"]],320,500])",
       {.triggers = {{.source = TriggerSourceKind::CapsLock,
                      .behavior = TriggerBehavior::DoubleTap,
                      .enabled = false}}}},
  };
  for (const auto& c : cases) {
    write_file(settings_path(home), c.text);
    EXPECT_EQ(load_trigger_settings(), c.expected) << c.text;
  }
  // Leniency also means that none of these files was treated as broken and renamed.
  EXPECT_TRUE(moved_aside(home).empty());
}

// Every unreadable file gives the defaults and is kept aside for the user, so the next write
// cannot destroy it.
TEST(TriggerSettingsFile, UnreadableFilesGiveDefaultsAndAreMovedAside) {
  // Besides text that is not JSON, these cover absent required fields, a repeated key, wrong
  // types, a behavior in the wrong case, a shortcut source without its text and trailing
  // characters. Thresholds must be whole and not negative, and 18446744073709551616 is 2^64, one
  // more than an unsigned 64-bit number can hold.
  const std::string_view cases[] = {
      "not json",
      "{}",
      R"({"triggers": []})",
      R"({"triggers": [], "double_tap_threshold_ms": 320, "hold_threshold_ms": -1})",
      R"({"triggers": [], "double_tap_threshold_ms": 320.5, "hold_threshold_ms": 500})",
      R"({"triggers": [], "double_tap_threshold_ms": 18446744073709551616, "hold_threshold_ms": 5})",
      R"({"triggers": [], "triggers": [], "double_tap_threshold_ms": 1, "hold_threshold_ms": 5})",
      R"({"triggers": [{"source": "standard_shortcut", "behavior": "hold", "enabled": true}],
          "double_tap_threshold_ms": 320, "hold_threshold_ms": 500})",
      R"({"triggers": [{"source": "option", "behavior": "Hold", "enabled": true}],
          "double_tap_threshold_ms": 320, "hold_threshold_ms": 500})",
      R"({"triggers": [{"source": 3, "behavior": "hold", "enabled": true}],
          "double_tap_threshold_ms": 320, "hold_threshold_ms": 500})",
      R"({"triggers": [{"source": "option", "behavior": "hold"}],
          "double_tap_threshold_ms": 320, "hold_threshold_ms": 500})",
      R"({"triggers": [], "double_tap_threshold_ms": 320, "hold_threshold_ms": 500} x)",
      "\"text\"",
      "\xff\xfe",
  };
  for (std::string_view text : cases) {
    // A new home for each case keeps the count of moved files at exactly one.
    TempHome home;
    write_file(settings_path(home), text);
    EXPECT_EQ(load_trigger_settings(), TriggerSettings{}) << text;
    const std::vector<fs::path> aside = moved_aside(home);
    ASSERT_EQ(aside.size(), 1u) << text;
    // The user's text survives unchanged under the new name, and the old name is free for the next
    // write.
    EXPECT_EQ(read_file(aside[0]), std::string(text));
    EXPECT_FALSE(fs::exists(settings_path(home)));
  }
}

TEST(TriggerSettingsFile, ABlankFileReadsAsDefaultsAndStays) {
  TempHome home;
  // White space alone is not treated as broken content, so there is nothing to move aside.
  write_file(settings_path(home), " \n");
  EXPECT_EQ(load_trigger_settings(), TriggerSettings{});
  EXPECT_TRUE(fs::exists(settings_path(home)));
}

TEST(TriggerSettingsFile, AnUnusableSettingsDirectoryIsTheError) {
  TempHome home;
  // A regular file stands where a parent directory is needed, so creating "blocker/dir" fails
  // whatever the permissions of the user running the test.
  write_file(home.path() / "blocker", "");
  murmurpad::testing::ScopedEnv dir("MURMUR_PAD_TEST_CONFIG_DIR",
                                    (home.path() / "blocker" / "dir").string());
  Result<TriggerSettings> loaded = load_trigger_settings();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to create test config directory: "))
      << loaded.error();
  // Writing meets the same directory error as reading, and reports it instead of dropping the
  // settings silently.
  Result<> written = write_trigger_settings(TriggerSettings{});
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Failed to create test config directory: "));
}

TEST(TriggerSettingsFile, AFileThatCannotBeReadIsTheReadError) {
  TempHome home;
  // A directory with the file's name exists but cannot be read as a file. Unlike a missing file,
  // this must be reported and not hidden behind defaults.
  fs::create_directories(settings_path(home));
  Result<TriggerSettings> loaded = load_trigger_settings();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to read trigger settings file: "))
      << loaded.error();
}

}  // namespace
}  // namespace murmurpad::input

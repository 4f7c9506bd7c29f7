/*
 * Checks the table of boolean settings against kRows, a second hand-written copy, so that a
 * changed key, file name, display text or default fails a test. The table tests walk kRows and
 * compare every lookup function with the row, then the map of defaults. The name tests build
 * accepted spellings from the same keys, add aliases, and finish with strings that must parse to
 * nothing. The tests share only the constant kRows, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/boolean_settings.hpp"

namespace murmurpad::core {
namespace {

using enum BooleanSetting;

// One expected row of the table. The texts are std::string, so EXPECT_EQ compares characters and
// not pointers, whatever string type the lookups return.
struct Row {
  BooleanSetting setting;
  std::string key;
  // Spelled out because it does not follow from the key: analytics is stored in
  // analytics_enabled.txt, auto_start in auto_start.txt and auto_gain_control in agc_enabled.txt.
  std::string file_name;
  // Can differ from the key as well: filler_words_filter is shown as "Text Replacement".
  std::string display_name;
  bool default_value;
};

// Files and display texts already stored on users' machines and shown in
// messages.
const Row kRows[] = {
    {analytics, "analytics", "analytics_enabled.txt", "Analytics", true},
    {crash_artifacts, "crash_artifacts", "crash_artifacts_enabled.txt", "Crash Artifacts", true},
    {windows_minidumps, "windows_minidumps", "windows_minidumps_enabled.txt", "Windows Minidumps",
     false},
    {auto_start, "auto_start", "auto_start.txt", "Auto Start", true},
    {mute_when_dictating, "mute_when_dictating", "mute_when_dictating.txt", "Mute When Dictating",
     true},
    {beep_sounds, "beep_sounds", "beep_sounds_enabled.txt", "Beep Sounds", true},
    {punctuation_master, "punctuation_master", "punctuation_master.txt", "Punctuation Master",
     true},
    {punctuation_optimization, "punctuation_optimization", "punctuation_optimization.txt",
     "Text Optimization", false},
    {cjk_latin_spacing, "cjk_latin_spacing", "cjk_latin_spacing.txt", "CJK-Latin Spacing", true},
    {filler_words_filter, "filler_words_filter", "filler_words_filter.txt", "Text Replacement",
     false},
    {filler_words_case_insensitive, "filler_words_case_insensitive",
     "filler_words_case_insensitive.txt", "Case-Insensitive Text Replacement", true},
    {text_replacement_case_insensitive, "text_replacement_case_insensitive",
     "text_replacement_case_insensitive.txt", "Case-Insensitive Text Replacements", true},
    {retain_microphone_permission, "retain_microphone_permission",
     "retain_microphone_permission.txt", "Retain Microphone Permission", true},
    {local_preview, "local_preview", "local_preview.txt", "Local Preview", true},
    {auto_enter_after_injection, "auto_enter_after_injection", "auto_enter_after_injection.txt",
     "Auto Enter After Injection", true},
    {monochrome_tray_icon, "monochrome_tray_icon", "monochrome_tray_icon.txt",
     "Monochrome Tray Icon", false},
    {voice_translation, "voice_translation", "voice_translation.txt", "Voice Translation", false},
    {disable_clipboard, "disable_clipboard", "disable_clipboard.txt", "Disable Clipboard", true},
    {restore_clipboard, "restore_clipboard", "restore_clipboard.txt", "Restore Clipboard", true},
    {capslock_led_indicator, "capslock_led_indicator", "capslock_led_indicator.txt",
     "CapsLock LED Indicator", true},
    {auto_gain_control, "auto_gain_control", "agc_enabled.txt", "Auto Gain Control", false},
    {auto_release_local_model_memory, "auto_release_local_model_memory",
     "auto_release_local_model_memory.txt", "Auto Release Local Model Memory", false},
};

TEST(BooleanSettingTableTest, EverySettingHasItsKeyFileDisplayNameAndDefault) {
  // Fatal on a mismatch, because the loop uses positions in kRows to index the other list. It also
  // catches a setting that was added without a row here.
  ASSERT_EQ(all_boolean_settings().size(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.key);
    // The order counts too: setting number i must be the one in row i.
    EXPECT_EQ(all_boolean_settings()[i], row.setting);
    EXPECT_EQ(boolean_setting_key(row.setting), row.key);
    EXPECT_EQ(boolean_setting_file_name(row.setting), row.file_name);
    EXPECT_EQ(boolean_setting_display_name(row.setting), row.display_name);
    EXPECT_EQ(boolean_setting_default(row.setting), row.default_value);
    // The lookup by property name must agree with the typed functions. It gives the default as the
    // text "true" or "false", and a missing value would compare unequal to any string.
    EXPECT_EQ(boolean_setting_property(row.setting, "filename"), row.file_name);
    EXPECT_EQ(boolean_setting_property(row.setting, "display"), row.display_name);
    EXPECT_EQ(boolean_setting_property(row.setting, "default"),
              row.default_value ? "true" : "false");
  }
}

TEST(BooleanSettingTableTest, OtherPropertyNamesHaveNoValue) {
  // Property names match exactly: another letter case, an added underscore or the empty name finds
  // nothing, and the key itself is not offered as a property.
  for (const char* property : {"key", "Filename", "DEFAULT", "file_name", ""}) {
    EXPECT_EQ(boolean_setting_property(analytics, property), std::nullopt) << property;
  }
}

TEST(BooleanSettingTableTest, DefaultsMapHoldsEveryKey) {
  const auto defaults = boolean_setting_defaults();
  // With equal sizes and distinct row keys, finding each key below also proves that the map holds
  // no others.
  ASSERT_EQ(defaults.size(), std::size(kRows));
  std::set<std::string> off;
  for (const Row& row : kRows) {
    EXPECT_EQ(defaults.at(row.key), row.default_value) << row.key;
    if (!defaults.at(row.key)) off.insert(row.key);
  }
  // Written out by name instead of taken from kRows, so that flipping a default in both the table
  // and its row still fails here.
  const std::set<std::string> expected_off = {"windows_minidumps",
                                              "punctuation_optimization",
                                              "filler_words_filter",
                                              "monochrome_tray_icon",
                                              "voice_translation",
                                              "auto_gain_control",
                                              "auto_release_local_model_memory"};
  EXPECT_EQ(off, expected_off);
}

TEST(BooleanSettingNameTest, AcceptsEveryKnownFormIgnoringAsciiCase) {
  struct Case {
    std::string name;
    BooleanSetting setting;
  };
  std::vector<Case> cases;
  for (const Row& row : kRows) {
    // The key without its underscores, so "auto_start" also yields "autostart".
    std::string squeezed;
    for (char c : row.key) {
      if (c != '_') squeezed += c;
    }
    cases.push_back({row.key, row.setting});
    cases.push_back({squeezed, row.setting});
  }
  // Most of these cannot be derived from a key, such as "minidumps" or "agc_enabled". AutoStart,
  // AUTO_START and CapsLockLEDIndicator check that letter case is ignored.
  const Case aliases[] = {
      {"crash_reports", crash_artifacts},
      {"crashreports", crash_artifacts},
      {"minidumps", windows_minidumps},
      {"trayicontemplate", monochrome_tray_icon},
      {"tray_icon_template", monochrome_tray_icon},
      {"agc_enabled", auto_gain_control},
      {"agcenabled", auto_gain_control},
      {"autostart", auto_start},
      {"AutoStart", auto_start},
      {"AUTO_START", auto_start},
      {"CapsLockLEDIndicator", capslock_led_indicator},
  };
  cases.insert(cases.end(), std::begin(aliases), std::end(aliases));
  for (const Case& c : cases) {
    EXPECT_EQ(parse_boolean_setting_name(c.name), c.setting) << c.name;
  }
}

TEST(BooleanSettingNameTest, RefusesEverythingElse) {
  // Near misses. Spaces are not trimmed, and underscores are neither collapsed nor optional one by
  // one: "tray_icon_template" and "trayicontemplate" are known, "tray_icontemplate" is not. The
  // stem of a settings file is no name by itself either, as "analytics_enabled" shows.
  const char* refused[] = {
      " autostart",
      "autostart ",
      "auto__start",
      "auto_start_",
      "_auto_start",
      "auto-start",
      "analytics_enabled",
      "beep_sounds_enabled",
      "crash_report",
      "",
      "tray_icontemplate",
      "agc",
      // Only ASCII letters fold: the Kelvin sign is not a "k".
      "capsloc\xE2\x84\xAAledindicator",
  };
  for (const char* name : refused) {
    // The quotes make leading and trailing spaces visible in a failure message.
    EXPECT_EQ(parse_boolean_setting_name(name), std::nullopt) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace murmurpad::core

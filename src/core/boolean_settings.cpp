/*
 * Maps each on/off setting to its file, names and default, and reads or writes the stored value.
 * One static table drives it all: lookups by enum value index straight into it, lookups by name
 * scan it. Reads go from the file text through one parser and end in the table's default when
 * nothing usable is found. The retain-microphone setting also has a process-wide atomic copy,
 * which changes only when its loader runs.
 */
#include "core/boolean_settings.hpp"

#include <atomic>
#include <vector>

#include "core/config_dir.hpp"
#include "core/host_dirs.hpp"
#include "core/settings_text.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;

// One row of the settings table. The views point at string literals, so those handed out by the
// accessors stay valid for the whole run.
struct SettingInfo {
  BooleanSetting setting;
  // Key of the maps returned to callers. Name parsing does not look at it, so a key that should be
  // accepted as input must also stand in `names`.
  std::string_view key;
  std::string_view file_name;
  std::string_view display_name;
  bool default_value;
  // The names the front end and older versions use; matched ignoring ASCII case.
  std::vector<std::string_view> names;
};

// Some entries look irregular (agc_enabled.txt, the display names of the text switches) but they
// name files and texts that already exist on users' machines.
const std::vector<SettingInfo>& settings_table() {
  using enum BooleanSetting;
  // Row order must equal the declaration order of BooleanSetting, because info() uses the enum
  // value as the index. For example auto_start is the fourth enumerator, value 3, and must be row
  // 3; a row inserted elsewhere would give later settings the file and default of a neighbour.
  static const std::vector<SettingInfo> table = {
      {analytics, "analytics", "analytics_enabled.txt", "Analytics", true, {"analytics"}},
      {crash_artifacts,
       "crash_artifacts",
       "crash_artifacts_enabled.txt",
       "Crash Artifacts",
       true,
       {"crash_artifacts", "crashartifacts", "crash_reports", "crashreports"}},
      {windows_minidumps,
       "windows_minidumps",
       "windows_minidumps_enabled.txt",
       "Windows Minidumps",
       false,
       {"windows_minidumps", "windowsminidumps", "minidumps"}},
      {auto_start, "auto_start", "auto_start.txt", "Auto Start", true, {"auto_start", "autostart"}},
      {mute_when_dictating,
       "mute_when_dictating",
       "mute_when_dictating.txt",
       "Mute When Dictating",
       true,
       {"mute_when_dictating", "mutewhendictating"}},
      {beep_sounds,
       "beep_sounds",
       "beep_sounds_enabled.txt",
       "Beep Sounds",
       true,
       {"beep_sounds", "beepsounds"}},
      {punctuation_master,
       "punctuation_master",
       "punctuation_master.txt",
       "Punctuation Master",
       true,
       {"punctuation_master", "punctuationmaster"}},
      {punctuation_optimization,
       "punctuation_optimization",
       "punctuation_optimization.txt",
       "Text Optimization",
       false,
       {"punctuation_optimization", "punctuationoptimization"}},
      {cjk_latin_spacing,
       "cjk_latin_spacing",
       "cjk_latin_spacing.txt",
       "CJK-Latin Spacing",
       true,
       {"cjk_latin_spacing", "cjklatinspacing"}},
      {filler_words_filter,
       "filler_words_filter",
       "filler_words_filter.txt",
       "Text Replacement",
       false,
       {"filler_words_filter", "fillerwordsfilter"}},
      {filler_words_case_insensitive,
       "filler_words_case_insensitive",
       "filler_words_case_insensitive.txt",
       "Case-Insensitive Text Replacement",
       true,
       {"filler_words_case_insensitive", "fillerwordscaseinsensitive"}},
      {text_replacement_case_insensitive,
       "text_replacement_case_insensitive",
       "text_replacement_case_insensitive.txt",
       "Case-Insensitive Text Replacements",
       true,
       {"text_replacement_case_insensitive", "textreplacementcaseinsensitive"}},
      {retain_microphone_permission,
       "retain_microphone_permission",
       "retain_microphone_permission.txt",
       "Retain Microphone Permission",
       true,
       {"retain_microphone_permission", "retainmicrophonepermission"}},
      {local_preview,
       "local_preview",
       "local_preview.txt",
       "Local Preview",
       true,
       {"local_preview", "localpreview"}},
      {auto_enter_after_injection,
       "auto_enter_after_injection",
       "auto_enter_after_injection.txt",
       "Auto Enter After Injection",
       true,
       {"auto_enter_after_injection", "autoenterafterinjection"}},
      {monochrome_tray_icon,
       "monochrome_tray_icon",
       "monochrome_tray_icon.txt",
       "Monochrome Tray Icon",
       false,
       {"monochrome_tray_icon", "monochrometrayicon", "trayicontemplate", "tray_icon_template"}},
      {voice_translation,
       "voice_translation",
       "voice_translation.txt",
       "Voice Translation",
       false,
       {"voice_translation", "voicetranslation"}},
      {disable_clipboard,
       "disable_clipboard",
       "disable_clipboard.txt",
       "Disable Clipboard",
       true,
       {"disable_clipboard", "disableclipboard"}},
      {restore_clipboard,
       "restore_clipboard",
       "restore_clipboard.txt",
       "Restore Clipboard",
       true,
       {"restore_clipboard", "restoreclipboard"}},
      {capslock_led_indicator,
       "capslock_led_indicator",
       "capslock_led_indicator.txt",
       "CapsLock LED Indicator",
       true,
       {"capslock_led_indicator", "capslockledindicator"}},
      {auto_gain_control,
       "auto_gain_control",
       "agc_enabled.txt",
       "Auto Gain Control",
       false,
       {"agc_enabled", "agcenabled", "auto_gain_control", "autogaincontrol"}},
      {auto_release_local_model_memory,
       "auto_release_local_model_memory",
       "auto_release_local_model_memory.txt",
       "Auto Release Local Model Memory",
       false,
       {"auto_release_local_model_memory", "autoreleaselocalmodelmemory"}},
  };
  return table;
}

// Unchecked index: the argument must be a declared enumerator, since a value cast from an outside
// number could point past the table.
const SettingInfo& info(BooleanSetting setting) {
  return settings_table()[static_cast<std::size_t>(setting)];
}

// Trimming and lower-casing come first, so " ON\n" becomes "on" and reads as true. Text outside
// both lists, such as "2" or an empty file, gives nullopt and leaves the choice of default to the
// caller.
std::optional<bool> parse_stored_value(std::string_view text) {
  const std::string value = unicode::to_lower(unicode::trim(text));
  for (std::string_view yes : {"1", "true", "yes", "on", "enabled"}) {
    if (value == yes) return true;
  }
  for (std::string_view no : {"0", "false", "no", "off", "disabled"}) {
    if (value == no) return false;
  }
  return std::nullopt;
}

std::string setting_what(BooleanSetting setting) {
  return std::string(info(setting).display_name) + " setting";
}

// Both words are ones parse_stored_value accepts, so a written value reads back unchanged.
std::string_view stored_text(bool value) {
  return value ? "true" : "false";
}

// Written by its loader, read by capture and session threads without a lock.
std::atomic<bool> retain_microphone_flag{true};

}  // namespace

// Built once on first use, which C++ makes thread-safe for a function-local static.
const std::array<BooleanSetting, kBooleanSettingCount>& all_boolean_settings() {
  static const auto all = [] {
    std::array<BooleanSetting, kBooleanSettingCount> result{};
    // Counts to kBooleanSettingCount, not to the table's size, so enum, constant and table have to
    // grow together.
    for (std::size_t i = 0; i < kBooleanSettingCount; ++i) result[i] = settings_table()[i].setting;
    return result;
  }();
  return all;
}

std::string_view boolean_setting_key(BooleanSetting setting) {
  return info(setting).key;
}

std::string_view boolean_setting_file_name(BooleanSetting setting) {
  return info(setting).file_name;
}

std::string_view boolean_setting_display_name(BooleanSetting setting) {
  return info(setting).display_name;
}

bool boolean_setting_default(BooleanSetting setting) {
  return info(setting).default_value;
}

// All answers are text, the default included: "default" for auto_gain_control gives "false".
std::optional<std::string_view> boolean_setting_property(BooleanSetting setting,
                                                         std::string_view property) {
  const SettingInfo& entry = info(setting);
  if (property == "filename") return entry.file_name;
  if (property == "display") return entry.display_name;
  if (property == "default") return stored_text(entry.default_value);
  return std::nullopt;
}

// The first matching row wins, so an alias must not be listed for two settings. "AutoGainControl"
// matches "autogaincontrol" and gives auto_gain_control.
std::optional<BooleanSetting> parse_boolean_setting_name(std::string_view name) {
  for (const SettingInfo& entry : settings_table()) {
    for (std::string_view accepted : entry.names) {
      if (unicode::ascii_iequals(name, accepted)) return entry.setting;
    }
  }
  return std::nullopt;
}

std::map<std::string, bool> boolean_setting_defaults() {
  std::map<std::string, bool> defaults;
  for (const SettingInfo& entry : settings_table()) {
    // emplace keeps the first value for a repeated key, so keys must be unique or a setting would
    // silently drop out of the map.
    defaults.emplace(entry.key, entry.default_value);
  }
  return defaults;
}

// Keeps three cases apart: a failed read is returned as an error, a missing file gives the
// default, and text goes to the parser. With "maybe" in the file, analytics reads as true and
// windows_minidumps as false, their defaults.
Result<bool> read_boolean_setting(const fs::path& dir, BooleanSetting setting) {
  auto text = read_text_file_locked(dir / info(setting).file_name, setting_what(setting));
  if (!text) return fail(text.error());
  const bool fallback = boolean_setting_default(setting);
  // The outer result succeeded but holds no text: there is no file yet.
  if (!*text) return fallback;
  return parse_stored_value(**text).value_or(fallback);
}

Result<> write_boolean_setting(const fs::path& dir, BooleanSetting setting, bool value) {
  const fs::path path = dir / info(setting).file_name;
  // With an empty `dir` the path is a bare file name without a parent, so there is no directory to
  // create.
  if (path.has_parent_path()) {
    // Must precede the write, which needs the directory to be there; its own error text is passed
    // on unchanged.
    if (auto made = ensure_directory(path.parent_path(), "settings directory"); !made) return made;
  }
  return write_settings_file(path, stored_text(value), setting_what(setting));
}

// The error_code overload does not throw on a file system error; a check that fails counts as "no
// file".
bool boolean_setting_file_exists(const fs::path& dir, BooleanSetting setting) {
  std::error_code ec;
  return fs::exists(dir / info(setting).file_name, ec);
}

// The directory is resolved once for all rows, then each file is read by itself, so one failing
// file costs only its own setting. The values are not a snapshot taken at a single moment.
std::map<std::string, bool> load_all_boolean_settings() {
  auto dir = resolve_config_dir(*app_host_dirs());
  if (!dir) return boolean_setting_defaults();
  std::map<std::string, bool> values;
  for (const SettingInfo& entry : settings_table()) {
    values.emplace(entry.key,
                   read_boolean_setting(*dir, entry.setting).value_or(entry.default_value));
  }
  return values;
}

// Uses app_data_dir rather than resolve_config_dir, so asking for a value never creates the
// directory. Both kinds of failure end in the table's default.
bool read_boolean_setting_in_app_data(BooleanSetting setting) {
  auto dir = app_data_dir();
  if (!dir) return boolean_setting_default(setting);
  return read_boolean_setting(*dir, setting).value_or(boolean_setting_default(setting));
}

// Run it again after storing the setting: write_boolean_setting changes the file but not the flag,
// so readers would go on seeing the old value.
void load_retain_microphone_permission() {
  // The same default stands in the table row, in the flag's initial value and in the value_or
  // below; change them together, or the answer will depend on which step failed.
  bool value = true;
  if (auto dir = resolve_config_dir(*app_host_dirs())) {
    value = read_boolean_setting(*dir, BooleanSetting::retain_microphone_permission).value_or(true);
  }
  retain_microphone_flag.store(value);
}

bool retain_microphone_permission_flag() {
  return retain_microphone_flag.load();
}

// Unlike write_boolean_setting it creates no directory, and `label` goes into the error text as
// given, without a table lookup.
Result<> write_flag_file(const fs::path& path, std::string_view label, bool value) {
  return write_settings_file(path, stored_text(value), std::string(label) + " setting");
}

}  // namespace murmurpad::core

// The on/off settings. Each lives in its own file in the settings directory holding "true" or
// "false"; a missing, unreadable-as-text or unrecognised file reads as the setting's default.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::core {

enum class BooleanSetting {
  analytics,
  crash_artifacts,
  windows_minidumps,
  auto_start,
  mute_when_dictating,
  beep_sounds,
  punctuation_master,
  punctuation_optimization,
  cjk_latin_spacing,
  filler_words_filter,
  filler_words_case_insensitive,
  text_replacement_case_insensitive,
  retain_microphone_permission,
  local_preview,
  auto_enter_after_injection,
  monochrome_tray_icon,
  voice_translation,
  disable_clipboard,
  restore_clipboard,
  capslock_led_indicator,
  auto_gain_control,
  auto_release_local_model_memory,
};

inline constexpr std::size_t kBooleanSettingCount = 22;

// Every setting, in declaration order.
const std::array<BooleanSetting, kBooleanSettingCount>& all_boolean_settings();

// The snake-case key ("auto_gain_control"), used in the maps below.
std::string_view boolean_setting_key(BooleanSetting setting);
// The file name in the settings directory ("agc_enabled.txt").
std::string_view boolean_setting_file_name(BooleanSetting setting);
// The name used in error texts ("Auto Gain Control").
std::string_view boolean_setting_display_name(BooleanSetting setting);
bool boolean_setting_default(BooleanSetting setting);

// The properties "filename", "display" and "default" ("true"/"false"); any other name gives none.
std::optional<std::string_view> boolean_setting_property(BooleanSetting setting,
                                                         std::string_view property);

// Accepts the snake-case names, the forms without underscores and a few aliases, ignoring ASCII
// case; nothing is trimmed.
std::optional<BooleanSetting> parse_boolean_setting_name(std::string_view name);

// Key -> default, for every setting.
std::map<std::string, bool> boolean_setting_defaults();

// The stored value, or the default when the file is missing or holds no recognised value.
// Failure (an existing file that cannot be read): "Failed to read <display> setting: <cause>".
Result<bool> read_boolean_setting(const std::filesystem::path& dir, BooleanSetting setting);

// Stores "true" or "false" atomically with mode 0600, creating the directory when missing.
// Failures: "Failed to create settings directory: <cause>", "Failed to write <display> setting:
// <cause>".
Result<> write_boolean_setting(const std::filesystem::path& dir, BooleanSetting setting,
                               bool value);

// True when the setting's file exists: tells a first run from a stored choice.
bool boolean_setting_file_exists(const std::filesystem::path& dir, BooleanSetting setting);

// Key -> current value for every setting, from the settings directory (the test override is
// honoured); defaults when the directory cannot be resolved, and for any setting that fails.
std::map<std::string, bool> load_all_boolean_settings();

// Reads from the application-data directory, ignoring the test override; the default when the
// directory cannot be formed or the read fails.
bool read_boolean_setting_in_app_data(BooleanSetting setting);

// Refreshes the process-wide retain-microphone flag from its setting (true when unreadable).
void load_retain_microphone_permission();
// The last loaded value of retain_microphone_permission; true before the first load.
bool retain_microphone_permission_flag();

// Stores "true" or "false" in a flag file whose directory the caller has resolved. Failure:
// "Failed to write <label> setting: <cause>".
Result<> write_flag_file(const std::filesystem::path& path, std::string_view label, bool value);

}  // namespace murmurpad::core

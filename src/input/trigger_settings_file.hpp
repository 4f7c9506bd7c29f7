// "trigger_settings.json" in the settings directory: the special triggers and their two
// thresholds.
//
//   {
//     "triggers": [
//       {"source": "right_option", "behavior": "hold", "enabled": true, "action": "Record"},
//       {"source": {"standard_shortcut": "Option+Tab"}, "behavior": "toggle", ...}
//     ],
//     "double_tap_threshold_ms": 320,
//     "hold_threshold_ms": 500
//   }
//
// Written pretty (two spaces per level, "[]" for no triggers, no line break at the end) with the
// keys in that order. Read with keys in any order, unknown keys ignored, and the record forms of
// the JSON reader (an array of the field values in field order) accepted. All three settings
// keys and a trigger's source, behavior and enabled are required; a missing or unknown action
// reads as "Record".
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "input/trigger_model.hpp"
#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

Result<TriggerSource> decode_json(const json::Value& value, json::As<TriggerSource>);
Result<TriggerBehavior> decode_json(const json::Value& value, json::As<TriggerBehavior>);
Result<TriggerConfig> decode_json(const json::Value& value, json::As<TriggerConfig>);
Result<TriggerSettings> decode_json(const json::Value& value, json::As<TriggerSettings>);

// A plain source is its JSON name; a standard shortcut is {"standard_shortcut": "<text>"}.
nlohmann::ordered_json serialize_trigger_source(const TriggerSource& source);
nlohmann::ordered_json serialize_trigger_settings(const TriggerSettings& settings);

// The file's text.
std::string trigger_settings_text(const TriggerSettings& settings);
Result<TriggerSettings> parse_trigger_settings(std::string_view text);

// The stored settings, or the defaults when the file is missing, blank, not UTF-8 or not valid
// settings. A file that cannot be read as settings is moved aside (with a warning naming the new
// path) so that the next write does not destroy it. Fails only with the settings directory's
// error or "Failed to read trigger settings file: <cause>".
Result<TriggerSettings> load_trigger_settings();

// Replaces the file atomically under its file lock, readable by the owner only. Fails with the
// settings directory's error or "Failed to write trigger settings: <cause>".
Result<> write_trigger_settings(const TriggerSettings& settings);

}  // namespace murmurpad::input

// The user's global shortcuts: the record kept for each one, its JSON form and the three
// default records. The list lives in "shortcuts.json" (see shortcuts_file.hpp).
//
// JSON form of a record, members in this order (which is also the order of the positional
// array form): id, keys, mode, action, enabled, is_default, order, style_mode. Missing members
// take the defaults below; null, a repeated member or a value of the wrong kind makes the record
// unreadable. An unknown action name is the one lenient case: it reads as "Record".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/style_mode.hpp"
#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// How presses start and stop a recording. Stored as "Hold", "Toggle", "single_or_long",
// "double_tap" (exactly, case included).
enum class ShortcutMode { Hold, Toggle, SingleOrLong, DoubleTap };

// What a shortcut (or a special trigger) does; stored under its own name.
enum class TriggerAction {
  Record,              // starts or stops a dictation
  RecordWithEnter,     // a dictation followed by an Enter key press
  ExecuteInstruction,  // a dictation applied as an instruction to the selected text
  Cancel,              // cancels the current recording
  PastePrevious,       // pastes the previous transcription again
  Enter,               // sends the Enter key
};

// The order of an entry that has no position yet; start-up places such entries last.
inline constexpr std::uint32_t kUnplacedShortcutOrder = 4294967295u;

// Every member has an initialiser, so designated initialisers may name only what differs.
struct ShortcutConfig {
  std::string id{};
  std::string keys{};  // "Option+Tab", "Control+Command+V", "MouseMiddle", ...
  ShortcutMode mode = ShortcutMode::SingleOrLong;
  TriggerAction action = TriggerAction::Record;
  bool enabled = false;
  bool is_default = false;  // marks the default recording shortcut
  std::uint32_t order = 0;  // position in the list
  StyleMode style_mode{};

  bool operator==(const ShortcutConfig&) const = default;
};

// The recording shortcut of a new installation. Alt+Tab, the usual choice elsewhere, switches
// windows on every Linux desktop, so Ctrl+Alt+Space takes its place; stored lists keep theirs.
inline constexpr std::string_view kDefaultRecordingShortcut = "Control+Option+Space";

// The defaults seeded at first start, in this order: "default-recording-shortcut"
// (kDefaultRecordingShortcut,
// Record), "default-paste-previous-shortcut" (Control+Command+V, PastePrevious) and
// "default-mouse-middle-shortcut" (MouseMiddle, RecordWithEnter), with orders 0, 1 and 2.
std::vector<ShortcutConfig> default_shortcuts();

std::string_view shortcut_mode_name(ShortcutMode mode);
Result<ShortcutMode> deserialize_shortcut_mode(const json::Value& value);

// The action must be a string; any text other than the six names reads as Record.
Result<TriggerAction> deserialize_shortcut_action(const json::Value& value);
std::string_view serialize_shortcut_action(TriggerAction action);

Result<ShortcutConfig> deserialize_shortcut(const json::Value& value);
nlohmann::ordered_json serialize_shortcut(const ShortcutConfig& shortcut);

inline Result<ShortcutMode> decode_json(const json::Value& value, json::As<ShortcutMode>) {
  return deserialize_shortcut_mode(value);
}
inline Result<TriggerAction> decode_json(const json::Value& value, json::As<TriggerAction>) {
  return deserialize_shortcut_action(value);
}
inline Result<ShortcutConfig> decode_json(const json::Value& value, json::As<ShortcutConfig>) {
  return deserialize_shortcut(value);
}

}  // namespace murmurpad::core

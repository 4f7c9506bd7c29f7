/*
 * Converts shortcut records to and from JSON and builds the default list. Enum values and their
 * stored names are tied together by position in two name tables, which both directions use.
 * Reading a record goes through one strict reader that collects the members and gives its verdict
 * at the end, while writing sets the members one by one in the stored order.
 */
#include "core/shortcuts.hpp"

#include <array>

namespace murmurpad::core {
namespace {

// The position is the enum value, so the order must match ShortcutMode: Toggle is 1 and reads
// "Toggle". Reordering only one side would change the meaning of stored files.
constexpr std::array<std::string_view, 4> kModeNames = {"Hold", "Toggle", "single_or_long",
                                                        "double_tap"};
// Indexed by TriggerAction in the same way, for example PastePrevious is 4.
constexpr std::array<std::string_view, 6> kActionNames = {
    "Record", "RecordWithEnter", "ExecuteInstruction", "Cancel", "PastePrevious", "Enter"};

}  // namespace

std::vector<ShortcutConfig> default_shortcuts() {
  // Only the entry with order 0 becomes the default one, so the recording shortcut has to keep
  // that position.
  const auto make = [](std::string id, std::string keys, TriggerAction action,
                       std::uint32_t order) {
    return ShortcutConfig{.id = std::move(id),
                          .keys = std::move(keys),
                          .mode = ShortcutMode::SingleOrLong,
                          .action = action,
                          .enabled = true,
                          .is_default = order == 0,
                          .order = order,
                          .style_mode = StyleMode::automatic()};
  };
  return {
      make("default-recording-shortcut", std::string(kDefaultRecordingShortcut), TriggerAction::Record,
           0),
      make("default-paste-previous-shortcut", "Control+Command+V", TriggerAction::PastePrevious, 1),
      make("default-mouse-middle-shortcut", "MouseMiddle", TriggerAction::RecordWithEnter, 2)};
}

std::string_view shortcut_mode_name(ShortcutMode mode) {
  return kModeNames[static_cast<std::size_t>(mode)];
}

Result<ShortcutMode> deserialize_shortcut_mode(const json::Value& value) {
  return json::decode_enum<ShortcutMode>(value, kModeNames);
}

Result<TriggerAction> deserialize_shortcut_action(const json::Value& value) {
  auto name = json::decode<std::string>(value);
  if (!name) return fail(name.error());
  for (std::size_t i = 0; i < kActionNames.size(); ++i) {
    if (*name == kActionNames[i]) return static_cast<TriggerAction>(i);
  }
  // Matching is case-sensitive, so "cancel" also ends up here and not at Cancel.
  return TriggerAction::Record;
}

std::string_view serialize_shortcut_action(TriggerAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

Result<ShortcutConfig> deserialize_shortcut(const json::Value& value) {
  json::Record record(value, "ShortcutConfig");
  // Missing members take their values from a default-constructed record, so the initialisers in
  // the struct are the only place to change them.
  const ShortcutConfig defaults;
  // Designated initialisers run in order, so the fields are read in member order.
  ShortcutConfig shortcut{
      .id = record.field_or<std::string>("id", defaults.id),
      .keys = record.field_or<std::string>("keys", defaults.keys),
      .mode = record.field_or<ShortcutMode>("mode", defaults.mode),
      .action = record.field_or<TriggerAction>("action", defaults.action),
      .enabled = record.field_or<bool>("enabled", defaults.enabled),
      .is_default = record.field_or<bool>("is_default", defaults.is_default),
      .order = record.field_or<std::uint32_t>("order", defaults.order),
      .style_mode = record.field_or<StyleMode>("style_mode", defaults.style_mode),
  };
  // field_or returns plain values, so a bad member shows up only in the result of finish; the
  // record must not be used before that.
  return record.finish(std::move(shortcut));
}

nlohmann::ordered_json serialize_shortcut(const ShortcutConfig& shortcut) {
  // ordered_json keeps insertion order, so the order of these assignments is the member order in
  // the file.
  nlohmann::ordered_json object;
  object["id"] = shortcut.id;
  object["keys"] = shortcut.keys;
  object["mode"] = shortcut_mode_name(shortcut.mode);
  object["action"] = serialize_shortcut_action(shortcut.action);
  object["enabled"] = shortcut.enabled;
  object["is_default"] = shortcut.is_default;
  object["order"] = shortcut.order;
  object["style_mode"] = serialize_style_mode(shortcut.style_mode);
  return object;
}

}  // namespace murmurpad::core

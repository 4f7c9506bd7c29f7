/*
 * Gives trigger sources and behaviours their JSON and log names, sorts sources into groups (Caps
 * Lock, single key, mouse) and edits the trigger list. An enum value is the index into constexpr
 * name tables, so names go out by direct lookup, and parse_trigger_source brings a source back by
 * searching the same table. No state is kept here: the functions work on their arguments, and only
 * upsert_trigger changes one. Stored milliseconds pass through threshold_duration to become waits
 * fit for time arithmetic.
 */
#include "input/trigger_model.hpp"

#include <algorithm>

#include "unicode/text.hpp"

namespace murmurpad::input {
namespace {

// Positions must match the enumerator values: RightOption is 8, and entry 8 is "right_option". A
// missing entry still compiles and leaves an empty name at the end, so a new kind needs a larger
// kTriggerSourceKinds and a name in both source tables.
constexpr std::array<std::string_view, kTriggerSourceKinds> kSourceJsonNames = {
    "standard_shortcut", "double_option",  "double_command",
    "command",           "option",         "shift",
    "control",           "right_command",  "right_option",
    "right_shift",       "right_control",  "mouse_middle",
    "mouse_x1",          "mouse_x2",       "fn",
    "caps_lock",         "option_command", "control_command",
    "control_option",    "shift_command",  "option_shift",
    "control_shift"};

constexpr std::array<std::string_view, kTriggerSourceKinds> kSourceLogNames = {
    "StandardShortcut", "DoubleOption",  "DoubleCommand",
    "Command",          "Option",        "Shift",
    "Control",          "RightCommand",  "RightOption",
    "RightShift",       "RightControl",  "MouseMiddle",
    "MouseX1",          "MouseX2",       "Fn",
    "CapsLock",         "OptionCommand", "ControlCommand",
    "ControlOption",    "ShiftCommand",  "OptionShift",
    "ControlShift"};

constexpr std::array<std::string_view, kTriggerBehaviors> kBehaviorJsonNames = {
    "toggle", "hold", "double_tap", "toggle_or_hold", "single_or_long"};
constexpr std::array<std::string_view, kTriggerBehaviors> kBehaviorLogNames = {
    "Toggle", "Hold", "DoubleTap", "ToggleOrHold", "SingleOrLong"};


}  // namespace

std::string_view json_name(TriggerSourceKind kind) {
  return kSourceJsonNames[static_cast<std::size_t>(kind)];
}

std::string_view log_name(TriggerSourceKind kind) {
  return kSourceLogNames[static_cast<std::size_t>(kind)];
}

std::string log_name(const TriggerSource& source) {
  std::string name(log_name(source.kind()));
  if (source.is(TriggerSourceKind::StandardShortcut))
    name += "(\"" + source.shortcut_text() + "\")";
  return name;
}

std::string_view json_name(TriggerBehavior behavior) {
  return kBehaviorJsonNames[static_cast<std::size_t>(behavior)];
}

std::string_view log_name(TriggerBehavior behavior) {
  return kBehaviorLogNames[static_cast<std::size_t>(behavior)];
}

Result<TriggerSource> parse_trigger_source(std::string_view identifier) {
  if (identifier == json_name(TriggerSourceKind::StandardShortcut)) {
    return fail("Shortcut string required for standard_shortcut");
  }
  for (std::size_t i = 0; i < kSourceJsonNames.size(); ++i) {
    const auto kind = static_cast<TriggerSourceKind>(i);
    // "caps_lock" matches entry 15 but is passed over, so it leaves the loop and ends in the
    // unknown-source error.
    if (kind != TriggerSourceKind::CapsLock && identifier == kSourceJsonNames[i]) {
      return TriggerSource(kind);
    }
  }
  return fail("Unknown trigger source: " + std::string(identifier));
}

void upsert_trigger(std::vector<TriggerConfig>& triggers, const TriggerSource& source,
                    TriggerBehavior behavior, TriggerAction action) {
  // Shortcut texts are compared unnormalised, so "Option+Tab" and "option+tab" get separate
  // entries.
  auto found = std::ranges::find(triggers, source, &TriggerConfig::source);
  if (found == triggers.end()) {
    triggers.push_back(
        TriggerConfig{.source = source, .behavior = behavior, .enabled = true, .action = action});
    return;
  }
  found->enabled = true;
  found->behavior = behavior;
  found->action = action;
}

std::string get_current_shortcut_or_default(const core::AppState& state) {
  std::optional<std::string> stored = state.legacy_recording_shortcut->get();
  if (stored && !stored->empty()) return *stored;
  return std::string(core::kDefaultRecordingShortcut);
}

bool is_capslock_shortcut(std::string_view text, bool ignore_underscores) {
  std::string folded;
  for (char c : unicode::to_lower(text)) {
    if (c != ' ' && (c != '_' || !ignore_underscores)) folded.push_back(c);
  }
  // "Shift+Caps_Lock" folds to "shift+capslock"; the last plus is at 5, so the part from 6 is
  // compared. A text ending in "+" leaves an empty part, which does not match.
  const std::size_t plus = folded.rfind('+');
  return std::string_view(folded).substr(plus == std::string::npos ? 0 : plus + 1) == "capslock";
}

bool is_capslock_source(const TriggerSource& source) {
  return source.is(TriggerSourceKind::CapsLock) ||
         (source.is(TriggerSourceKind::StandardShortcut) &&
          is_capslock_shortcut(source.shortcut_text()));
}

bool is_single_key_source(const TriggerSource& source) {
  // The kind alone decides. A StandardShortcut with the text "CapsLock" gives false, so its Hold
  // press starts at once instead of waiting.
  switch (source.kind()) {
    case TriggerSourceKind::Command:
    case TriggerSourceKind::Option:
    case TriggerSourceKind::Shift:
    case TriggerSourceKind::Control:
    case TriggerSourceKind::RightCommand:
    case TriggerSourceKind::RightOption:
    case TriggerSourceKind::RightShift:
    case TriggerSourceKind::RightControl:
    case TriggerSourceKind::Fn:
    case TriggerSourceKind::CapsLock:
      return true;
    default:
      return false;
  }
}

bool is_mouse_source(const TriggerSource& source) {
  return source.is(TriggerSourceKind::MouseMiddle) || source.is(TriggerSourceKind::MouseX1) ||
         source.is(TriggerSourceKind::MouseX2);
}

std::chrono::steady_clock::duration threshold_duration(std::uint64_t milliseconds) {
  using Duration = std::chrono::steady_clock::duration;
  // Clamping comes before the signed cast and the conversion to clock ticks, since a huge stored
  // number could overflow in either. A value such as 320 passes unchanged.
  constexpr auto kLongest =
      std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max() / 2);
  const auto longest = static_cast<std::uint64_t>(kLongest.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(milliseconds, longest)));
}

}  // namespace murmurpad::input

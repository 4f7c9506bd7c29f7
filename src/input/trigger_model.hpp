// The vocabulary of special triggers: the inputs that can start and stop a dictation (a modifier
// key, a two-modifier chord, a double tap, Caps Lock, Fn, a mouse button or a keyboard shortcut),
// how their presses are read, and one configured trigger.
//
// The input hooks (key listener, Caps Lock watcher, mouse tap) report every relevant change as a
// TriggerEvent to the trigger manager (trigger_manager.hpp).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "core/shortcuts.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

using core::TriggerAction;

// In declaration order, which is also the order of every listing and the serialisation index.
// "Option" is Alt (Mod1) and "Command" is Super (Mod4) on X11.
enum class TriggerSourceKind : std::uint8_t {
  StandardShortcut,  // a keyboard shortcut given by its text
  DoubleOption,      // a quick double tap of an Option key
  DoubleCommand,     // a quick double tap of a Command key
  Command,           // either Command key
  Option,
  Shift,
  Control,
  RightCommand,  // the right Command key alone
  RightOption,
  RightShift,
  RightControl,
  MouseMiddle,  // X11 button 2
  MouseX1,      // the back side button (X11 button 8)
  MouseX2,      // the forward side button (X11 button 9)
  Fn,
  CapsLock,
  OptionCommand,  // the two keys together
  ControlCommand,
  ControlOption,
  ShiftCommand,
  OptionShift,
  ControlShift,
};
inline constexpr std::size_t kTriggerSourceKinds = 22;

// One input. Equal when the kinds are equal and, for standard shortcuts, the texts are equal byte
// for byte. Ordered (kind first), so it keys sets and maps.
class TriggerSource {
 public:
  // A standard shortcut with no text: what a reader holds before it has read a source.
  TriggerSource() = default;
  // A plain source; a StandardShortcut made this way has an empty text.
  TriggerSource(TriggerSourceKind kind) : kind_(kind) {}  // NOLINT: implicit by design
  // The key text as shortcuts.json stores it, for example "Option+Tab".
  static TriggerSource standard_shortcut(std::string text) {
    TriggerSource source(TriggerSourceKind::StandardShortcut);
    source.text_ = std::move(text);
    return source;
  }

  TriggerSourceKind kind() const { return kind_; }
  bool is(TriggerSourceKind kind) const { return kind_ == kind; }
  // The shortcut text of a StandardShortcut; empty for every other source.
  const std::string& shortcut_text() const { return text_; }

  friend bool operator==(const TriggerSource&, const TriggerSource&) = default;
  friend std::strong_ordering operator<=>(const TriggerSource&, const TriggerSource&) = default;

 private:
  TriggerSourceKind kind_ = TriggerSourceKind::StandardShortcut;
  std::string text_;
};

// How presses and releases of a source are read (trigger_manager.hpp has the rules).
enum class TriggerBehavior : std::uint8_t { Toggle, Hold, DoubleTap, ToggleOrHold, SingleOrLong };
inline constexpr std::size_t kTriggerBehaviors = 5;

struct TriggerConfig {
  TriggerSource source;
  TriggerBehavior behavior = TriggerBehavior::Toggle;
  bool enabled = false;  // only enabled entries are active
  TriggerAction action = TriggerAction::Record;

  bool operator==(const TriggerConfig&) const = default;
};

struct TriggerSettings {
  // May hold disabled entries and repeated sources; the order is that of the file.
  std::vector<TriggerConfig> triggers;
  std::uint64_t double_tap_threshold_ms = 320;
  std::uint64_t hold_threshold_ms = 500;

  bool operator==(const TriggerSettings&) const = default;
};

// A stored threshold as a wait: any number of milliseconds, saturated at half the steady clock's
// range so that adding it to the current time cannot overflow.
std::chrono::steady_clock::duration threshold_duration(std::uint64_t milliseconds);

// One press (is_press true) or release of a source.
struct TriggerEvent {
  TriggerSource source;
  bool is_press = false;

  bool operator==(const TriggerEvent&) const = default;
};

// "standard_shortcut", "double_option", ... as the settings file and the front end name them.
std::string_view json_name(TriggerSourceKind kind);
// "StandardShortcut", "DoubleOption", ...
std::string_view log_name(TriggerSourceKind kind);
// How a source appears in log messages: `RightOption`, or `StandardShortcut("Option+Tab")`.
std::string log_name(const TriggerSource& source);

// "toggle", "hold", "double_tap", "toggle_or_hold", "single_or_long".
std::string_view json_name(TriggerBehavior behavior);
// "Toggle", "Hold", "DoubleTap", "ToggleOrHold", "SingleOrLong".
std::string_view log_name(TriggerBehavior behavior);

// The front end's source identifier, compared exactly. "standard_shortcut" fails with "Shortcut
// string required for standard_shortcut"; any other unknown text, "caps_lock" included (Caps Lock
// is configured through shortcuts), with "Unknown trigger source: <identifier>".
Result<TriggerSource> parse_trigger_source(std::string_view identifier);

// Turns on the first entry for `source` in place with the given behaviour and action, or appends a
// new enabled entry. Duplicates already in the list stay.
void upsert_trigger(std::vector<TriggerConfig>& triggers, const TriggerSource& source,
                    TriggerBehavior behavior, TriggerAction action);

// The legacy recording shortcut of the state, or the default recording shortcut when it is unset
// or empty.
std::string get_current_shortcut_or_default(const core::AppState& state);

// True when the last "+" part of the text, lower-cased and without spaces (and underscores, unless
// told otherwise), is "capslock": "Shift+Caps Lock" yes, "CapsLock+A" no. The release of a
// shortcut that was never seen pressed keeps underscores ("Caps_Lock" is not Caps Lock there).
bool is_capslock_shortcut(std::string_view text, bool ignore_underscores = true);
// CapsLock, or a standard shortcut that names Caps Lock.
bool is_capslock_source(const TriggerSource& source);

// Command, Option, Shift, Control, their right forms, Fn and CapsLock: the single keys whose hold
// starts only after the hold threshold.
bool is_single_key_source(const TriggerSource& source);
// MouseMiddle, MouseX1 and MouseX2.
bool is_mouse_source(const TriggerSource& source);

}  // namespace murmurpad::input

// The key listener's input rules: how one mapped key or mouse-button event becomes trigger
// events. They pick the source a key stands for (left and right modifiers), apply the source's
// behaviour (a Toggle source reports its press only, a DoubleTap source reports a confirmed
// double tap as one press), detect double taps and two-modifier combinations, cut a Hold modifier
// short when it starts an ordinary shortcut, and match the standard shortcuts whose main key the
// listener sees (Tab, Space, Caps Lock and the numpad keys).
//
// Pure functions of the listener's state and the time: the caller holds the listener's locks and
// delivers the output after releasing them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/key_listener_keys.hpp"
#include "input/trigger_model.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::input {

using ListenerInstant = runtime::Clock::SteadyTime;

enum class TapOutcome { FirstTap, DoubleTapConfirmed, NotATap };

struct TapRecord {
  std::optional<ListenerInstant> first_tap_at;
  std::optional<ListenerInstant> pressed_at;
  bool pressed = false;
};

// Tap records by name ("option", "command_left", "mouse_x1", ...); a record is made on first use
// and never removed. The window runs from the first tap's release to the second's; each tap may be
// held at most 300 ms.
struct DoubleTapDetector {
  std::map<std::string, TapRecord, std::less<>> taps;
  runtime::Clock::Duration double_tap_window = std::chrono::milliseconds(320);
  runtime::Clock::Duration max_tap_length = std::chrono::milliseconds(300);

  void record_tap_press(std::string_view name, ListenerInstant now);
  TapOutcome record_tap_release(std::string_view name, ListenerInstant now);
};

// Modifier and combination state; left and right keys of a group share one flag.
struct ListenerState {
  bool option_down = false;
  bool command_down = false;
  bool control_down = false;
  bool shift_down = false;
  // A Toggle combination whose press waits for the release of a modifier.
  std::optional<TriggerSource> pending_toggle_combo;
  // The last reset: no combination is evaluated for 50 ms after it.
  std::optional<ListenerInstant> combo_block_since;
  std::set<TriggerSource> active_combos;    // press sent, release due
  std::set<TriggerSource> released_combos;  // released while a modifier is still held
  std::map<TriggerSource, ListenerInstant> hold_press_times;  // Hold single-key sources
};

// The enabled sources of the listener and their behaviours.
struct ListenerSources {
  std::set<TriggerSource> enabled;
  std::map<TriggerSource, TriggerBehavior> behaviors;
};

enum class ListenerInputKind { KeyPress, KeyRelease, ButtonPress, ButtonRelease };

// A mapped key, or a mouse button: 0 middle, 1 back (MouseX1), 2 forward (MouseX2).
struct ListenerInput {
  ListenerInputKind kind = ListenerInputKind::KeyPress;
  ListenerKey key = ListenerKey::Unknown;
  int button = 0;
};

// What one input produced. When `enter_pressed` is set the manager is told of the Enter press
// before the events are delivered.
struct ListenerOutput {
  bool enter_pressed = false;
  std::vector<TriggerEvent> events;
};

ListenerOutput handle_listener_input(const ListenerSources& sources, DoubleTapDetector& taps,
                                     ListenerState& state, std::uint64_t hold_threshold_ms,
                                     const ListenerInput& input, ListenerInstant now);

// Whether the shortcut text names key `key` as its main key (the last "+" part, lower-cased and
// without spaces) and exactly the modifiers held.
bool matches_standard_shortcut(const ListenerState& state, std::string_view text, ListenerKey key);

}  // namespace murmurpad::input

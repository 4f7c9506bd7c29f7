/*
 * Turns one key or mouse-button input into the trigger events it causes. handle_listener_input
 * builds a short-lived Rules object around the caller's sources, tap records and state, runs the
 * matching handler and takes out the collected events. What must survive between inputs lives in
 * ListenerState and DoubleTapDetector, so inputs have to arrive in the order they happened, and
 * modifier releases must be passed on as well as presses. A modifier press updates its group flag
 * first, then goes through single sources, combinations and the interruption of holds, each of
 * which reads the flags.
 */
#include "input/input_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "input/key_listener_log.hpp"
#include "input/trigger_log.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

using K = TriggerSourceKind;
using Duration = runtime::Clock::Duration;

// Clamped to zero when `now` lies before `earlier`, so instants that arrive out of order count as
// no time passed and not as a negative duration.
Duration since(ListenerInstant earlier, ListenerInstant now) {
  return now > earlier ? now - earlier : Duration::zero();
}

// Modifier groups, in ListenerKey order: option, command, control, shift.
constexpr int kGroups = 4;
// Relies on the modifiers standing first in ListenerKey as left/right pairs: value 5 gives group
// 2, control, and being odd is the right key. For other keys the result is no valid table index,
// so check is_modifier_key before indexing with it.
int group_of(ListenerKey key) {
  return static_cast<int>(key) / 2;
}
bool is_right_key(ListenerKey key) {
  return static_cast<int>(key) % 2 == 1;
}

constexpr std::array<K, kGroups> kGroupSource = {K::Option, K::Command, K::Control, K::Shift};
constexpr std::array<K, kGroups> kRightSource = {K::RightOption, K::RightCommand, K::RightControl,
                                                 K::RightShift};

bool& group_flag(ListenerState& state, int group) {
  switch (group) {
    case 0:
      return state.option_down;
    case 1:
      return state.command_down;
    case 2:
      return state.control_down;
    default:
      return state.shift_down;
  }
}

// The cast only reuses the lookup above; the flag is returned by value, so nothing is written
// through it.
bool group_flag(const ListenerState& state, int group) {
  return group_flag(const_cast<ListenerState&>(state), group);
}

// The group of a single modifier source, or -1.
int source_group(K kind) {
  for (int group = 0; group < kGroups; ++group) {
    if (kind == kGroupSource[group] || kind == kRightSource[group]) return group;
  }
  return -1;
}

// The names are keys into DoubleTapDetector::taps. "option" is also the name recorded for
// DoubleOption, while DoubleCommand uses "command_left" and "command_right" and so keeps records
// apart from "command". The default covers MouseX2, the one remaining kind that callers pass.
std::string_view single_tap_name(K kind) {
  switch (kind) {
    case K::Option:
      return "option";
    case K::RightOption:
      return "right_option";
    case K::Command:
      return "command";
    case K::RightCommand:
      return "right_command";
    case K::Control:
      return "control";
    case K::RightControl:
      return "right_control";
    case K::Shift:
      return "shift";
    case K::RightShift:
      return "right_shift";
    case K::Fn:
      return "fn";
    case K::MouseMiddle:
      return "mouse_middle";
    case K::MouseX1:
      return "mouse_x1";
    default:
      return "mouse_x2";
  }
}

// A press of an own key does not interrupt a held source: both keys of the group for the group
// source, the right key for the right source.
bool is_own_key(K kind, ListenerKey key) {
  // Example: for Option both Alt keys are its own; for RightOption only AltRight is, so AltLeft
  // counts as a foreign key.
  int group = source_group(kind);
  if (group < 0 || group_of(key) != group || !is_modifier_key(key)) return false;
  return kind == kGroupSource[group] || is_right_key(key);
}

struct Combination {
  K source;
  int first_group;
  int second_group;
};
// The six rows cover every pair of the four groups. Since evaluation requires exactly two groups
// held, at most one row fits and the row order decides nothing.
constexpr std::array<Combination, 6> kCombinations = {{
    {K::OptionCommand, 0, 1},
    {K::ControlCommand, 2, 1},
    {K::ControlOption, 2, 0},
    {K::ShiftCommand, 3, 1},
    {K::OptionShift, 0, 3},
    {K::ControlShift, 2, 3},
}};
// The combinations looked at when a modifier of the group is released, in order.
constexpr std::array<std::array<K, 3>, kGroups> kReleaseOrder = {{
    {K::OptionCommand, K::ControlOption, K::OptionShift},
    {K::OptionCommand, K::ControlCommand, K::ShiftCommand},
    {K::ControlCommand, K::ControlOption, K::ControlShift},
    {K::ShiftCommand, K::OptionShift, K::ControlShift},
}};

// Folds ASCII capitals only and drops only the space character; other bytes pass through
// unchanged.
std::string lower_without_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// The result is a view into `text`, whose buffer must outlive it. Without a plus the whole text is
// returned; after a trailing plus the result is empty.
std::string_view last_part(std::string_view text) {
  std::size_t plus = text.rfind('+');
  return plus == std::string_view::npos ? text : text.substr(plus + 1);
}

// The name by which a standard shortcut's last part names the key; empty for keys that are no
// main key of the listener.
std::string main_key_name(ListenerKey key) {
  switch (key) {
    case ListenerKey::Tab:
      return "tab";
    case ListenerKey::Space:
      return "space";
    case ListenerKey::CapsLock:
      return "capslock";
    default:
      break;
  }
  // These two ranges depend on the enumerator order in ListenerKey. The display name is normalised
  // in the same way as the shortcut text, so that the two can be compared directly.
  if ((key >= ListenerKey::Numpad0 && key <= ListenerKey::NumpadEnter) ||
      (key >= ListenerKey::NumpadAdd && key <= ListenerKey::NumpadDivide)) {
    return lower_without_spaces(listener_key_name(key));
  }
  return {};
}

void log_key_line(const ListenerInput& input) {
  const ListenerKey key = input.key;
  log::info(kKeyListenerTarget,
            std::string("⌨️ [KeyListener] ") +
                (input.kind == ListenerInputKind::KeyPress ? "press" : "release") +
                " key=" + std::string(listener_key_name(key)) +
                " right_opt=" + bool_text(key == ListenerKey::AltRight) +
                " right_cmd=" + bool_text(key == ListenerKey::MetaRight) +
                " right_shift=" + bool_text(key == ListenerKey::ShiftRight) +
                " right_ctrl=" + bool_text(key == ListenerKey::ControlRight));
}

// One input's handling; the members are the state it works on.
class Rules {
 public:
  // Keeps references to the sources, the detector and the state, so the object must not outlive
  // the call it was built for.
  Rules(const ListenerSources& sources, DoubleTapDetector& taps, ListenerState& state,
        std::uint64_t hold_threshold_ms, ListenerInstant now)
      : sources_(sources), taps_(taps), state_(state), hold_ms_(hold_threshold_ms), now_(now) {}

  // Moves the output away, so it is the last call on the object.
  ListenerOutput take() { return std::move(out_); }

  void key_press(ListenerKey key) {
    if (key == ListenerKey::Return || key == ListenerKey::NumpadEnter) out_.enter_pressed = true;
    const bool modifier = is_modifier_key(key);
    if (modifier) group_flag(state_, group_of(key)) = true;
    // Recorded whether or not the double-tap sources are enabled; the release side checks that.
    // Both Alt keys share one name, so left then right can make a double tap, while the two
    // command keys must each be tapped twice on their own.
    if (key == ListenerKey::AltLeft || key == ListenerKey::AltRight) {
      taps_.record_tap_press("option", now_);
    } else if (key == ListenerKey::MetaLeft || key == ListenerKey::MetaRight) {
      taps_.record_tap_press(key == ListenerKey::MetaLeft ? "command_left" : "command_right", now_);
    }
    if (modifier) {
      if (auto source = single_source(key)) press_single_source(*source);
      evaluate_combinations();
    } else if (key == ListenerKey::Fn && enabled(K::Fn)) {
      press_single_source(K::Fn);
    }
    // Runs after the new press is handled: a hold that this key has just started survives, because
    // the key is its own.
    interrupt_holds(key);
    // An ordinary key means the modifiers were part of a shortcut, so the waiting Toggle
    // combination is dropped: Control, Shift, then T fires no ControlShift.
    if (!modifier && key != ListenerKey::Fn) state_.pending_toggle_combo.reset();
    if (!modifier) {
      for (const TriggerSource& source : sources_.enabled) {
        if (!source.is(K::StandardShortcut)) continue;
        // The first match in set order wins, so one key press yields at most one standard shortcut
        // press.
        if (matches_standard_shortcut(state_, source.shortcut_text(), key)) {
          emit(source, true);
          break;
        }
      }
    }
  }

  void key_release(ListenerKey key) {
    const bool modifier = is_modifier_key(key);
    if (modifier) group_flag(state_, group_of(key)) = false;
    // Forgetting released combinations only once all four groups are up stops a repeat: with a
    // Hold on ControlShift, releasing and pressing Shift again while Control stays down sends no
    // second press.
    if (!state_.option_down && !state_.command_down && !state_.control_down && !state_.shift_down) {
      state_.released_combos.clear();
    }
    if ((key == ListenerKey::AltLeft || key == ListenerKey::AltRight) && enabled(K::DoubleOption)) {
      if (taps_.record_tap_release("option", now_) == TapOutcome::DoubleTapConfirmed) {
        return emit(K::DoubleOption, true);
      }
    } else if ((key == ListenerKey::MetaLeft || key == ListenerKey::MetaRight) &&
               enabled(K::DoubleCommand)) {
      auto name = key == ListenerKey::MetaLeft ? "command_left" : "command_right";
      if (taps_.record_tap_release(name, now_) == TapOutcome::DoubleTapConfirmed) {
        return emit(K::DoubleCommand, true);
      }
    }
    if (modifier) {
      // A false answer, as for a Toggle source or an unconfirmed tap, lets the release go on to
      // the combinations below.
      if (auto source = single_source(key); source && release_single_source(*source)) return;
    } else if (key == ListenerKey::Fn && enabled(K::Fn) && release_single_source(K::Fn)) {
      return;
    }
    if (modifier) {
      if (state_.pending_toggle_combo) {
        // Moving out of the optional leaves it engaged, hence the explicit reset before the event
        // is emitted.
        TriggerSource pending = std::move(*state_.pending_toggle_combo);
        state_.pending_toggle_combo.reset();
        return emit(pending, true);
      }
      for (K combination : kReleaseOrder[group_of(key)]) {
        if (state_.active_combos.erase(combination) == 0) continue;
        state_.released_combos.insert(combination);
        // Only non-Toggle combinations enter active_combos, so a Toggle found here had its
        // behaviour changed while held; it is retired without an event.
        if (behavior(combination) != TriggerBehavior::Toggle) return emit(combination, false);
      }
      return;
    }
    const std::string name = main_key_name(key);
    // Of the main keys only these three produce a release event; numpad shortcuts report their
    // press alone.
    if (name != "capslock" && name != "space" && name != "tab") return;
    for (const TriggerSource& source : sources_.enabled) {
      if (!source.is(K::StandardShortcut)) continue;
      if (last_part(lower_without_spaces(source.shortcut_text())) != name) continue;
      if (matches_standard_shortcut(state_, source.shortcut_text(), key)) {
        return emit(source, false);
      }
    }
  }

  void button(int index, bool press) {
    static constexpr std::array<K, 3> kButtons = {K::MouseMiddle, K::MouseX1, K::MouseX2};
    if (index < 0 || index > 2) return;
    const K source = kButtons[index];
    if (!enabled(source)) return;
    if (behavior(source) == TriggerBehavior::DoubleTap) {
      if (press) {
        taps_.record_tap_press(single_tap_name(source), now_);
      } else if (taps_.record_tap_release(single_tap_name(source), now_) ==
                 TapOutcome::DoubleTapConfirmed) {
        emit(source, true);
      }
      return;
    }
    emit(source, press);
  }

 private:
  bool enabled(const TriggerSource& source) const { return sources_.enabled.contains(source); }
  // Empty when no behaviour is configured. An empty value equals no behaviour, so such a source
  // takes the plain path and reports both press and release.
  std::optional<TriggerBehavior> behavior(const TriggerSource& source) const {
    auto it = sources_.behaviors.find(source);
    if (it == sources_.behaviors.end()) return std::nullopt;
    return it->second;
  }
  void emit(TriggerSource source, bool is_press) {
    out_.events.push_back(TriggerEvent{std::move(source), is_press});
  }

  // The right source takes precedence over the group source. With Option and RightOption enabled,
  // AltRight stands for RightOption alone; with only Option enabled, it stands for Option. A left
  // key can only stand for the group.
  std::optional<K> single_source(ListenerKey key) const {
    const int group = group_of(key);
    if (is_right_key(key) && enabled(kRightSource[group])) return kRightSource[group];
    if (enabled(kGroupSource[group])) return kGroupSource[group];
    return std::nullopt;
  }

  void press_single_source(K source) {
    if (!enabled(source)) return;
    const auto kind = behavior(source);
    if (kind == TriggerBehavior::DoubleTap) {
      taps_.record_tap_press(single_tap_name(source), now_);
      return;
    }
    // The start time is what interrupt_holds measures from; another press of the same source
    // overwrites it.
    if (kind == TriggerBehavior::Hold) state_.hold_press_times[source] = now_;
    emit(source, true);
  }

  // Returns true only when an event was emitted, which tells key_release to stop.
  bool release_single_source(K source) {
    if (!enabled(source)) return false;
    state_.hold_press_times.erase(source);
    const auto kind = behavior(source);
    if (kind == TriggerBehavior::Toggle) return false;
    if (kind == TriggerBehavior::DoubleTap) {
      if (taps_.record_tap_release(single_tap_name(source), now_) !=
          TapOutcome::DoubleTapConfirmed) {
        return false;
      }
      log::info(kKeyListenerTarget, "⌨️ [KeyListener] Double tap confirmed, firing trigger: " +
                                        std::string(log_name(source)));
      emit(source, true);
      return true;
    }
    emit(source, false);
    return true;
  }

  void evaluate_combinations() {
    int held = 0;
    for (int group = 0; group < kGroups; ++group) held += group_flag(state_, group) ? 1 : 0;
    // Exactly two groups: a third modifier held keeps new combinations from starting.
    if (held != 2) return;
    // Example: with the marker at 1000 ms, a press at 1049 ms is ignored, while one at 1050 ms
    // clears the marker and is evaluated.
    if (state_.combo_block_since) {
      if (now_ < *state_.combo_block_since ||
          since(*state_.combo_block_since, now_) < std::chrono::milliseconds(50)) {
        return;
      }
      state_.combo_block_since.reset();
    }
    if (state_.pending_toggle_combo) return;
    for (const Combination& combination : kCombinations) {
      if (!group_flag(state_, combination.first_group) ||
          !group_flag(state_, combination.second_group)) {
        continue;
      }
      const TriggerSource source(combination.source);
      if (!enabled(source) || state_.active_combos.contains(source) ||
          state_.released_combos.contains(source)) {
        continue;
      }
      // A Toggle combination waits for a modifier's release, since an ordinary key may still
      // follow and cancel it. Other behaviours report the press at once and owe a release.
      if (behavior(source) == TriggerBehavior::Toggle) {
        state_.pending_toggle_combo = source;
      } else {
        state_.active_combos.insert(source);
        emit(source, true);
      }
      return;
    }
  }

  void interrupt_holds(ListenerKey key) {
    // A threshold of zero turns interruption off.
    if (hold_ms_ == 0) return;
    // Collected first, because erasing from the map inside the loop would invalidate its iterator.
    std::vector<TriggerSource> interrupted;
    for (const auto& [source, pressed_at] : state_.hold_press_times) {
      const int group = source_group(source.kind());
      // Fn has no group, so its hold is never cut short here.
      if (group < 0 || is_own_key(source.kind(), key) || !group_flag(state_, group)) continue;
      // With a threshold of 300 ms and a hold begun at 1000 ms, a foreign key at 1200 ms ends it,
      // and one at 1300 ms leaves it running.
      if (elapsed_ms(pressed_at, now_) < hold_ms_) interrupted.push_back(source);
    }
    for (TriggerSource& source : interrupted) {
      // Erase before the move below; a moved-from source could no longer be relied on to find its
      // entry.
      state_.hold_press_times.erase(source);
      emit(std::move(source), false);
    }
  }

  const ListenerSources& sources_;
  DoubleTapDetector& taps_;
  ListenerState& state_;
  const std::uint64_t hold_ms_;
  const ListenerInstant now_;
  ListenerOutput out_;
};

}  // namespace

// Leaves first_tap_at alone, so the second tap can still be measured against the first.
void DoubleTapDetector::record_tap_press(std::string_view name, ListenerInstant now) {
  auto it = taps.find(name);
  if (it == taps.end()) it = taps.emplace(std::string(name), TapRecord{}).first;
  it->second.pressed = true;
  it->second.pressed_at = now;
}

// With the default limits and short presses, releases at 100 ms and 420 ms are 320 ms apart and
// confirm a double tap; a second release at 421 ms becomes a new first tap instead.
TapOutcome DoubleTapDetector::record_tap_release(std::string_view name, ListenerInstant now) {
  auto it = taps.find(name);
  if (it == taps.end()) it = taps.emplace(std::string(name), TapRecord{}).first;
  TapRecord& record = it->second;
  if (!record.pressed) return TapOutcome::NotATap;
  record.pressed = false;
  const std::optional<ListenerInstant> pressed_at = record.pressed_at;
  record.pressed_at.reset();
  if (pressed_at && since(*pressed_at, now) > max_tap_length) {
    // A press held too long also discards an earlier first tap, so the sequence starts over.
    record.first_tap_at.reset();
    return TapOutcome::NotATap;
  }
  if (!record.first_tap_at || since(*record.first_tap_at, now) > double_tap_window) {
    record.first_tap_at = now;
    return TapOutcome::FirstTap;
  }
  // Cleared on confirmation, so a third quick tap counts as a first tap and does not confirm
  // again.
  record.first_tap_at.reset();
  return TapOutcome::DoubleTapConfirmed;
}

bool matches_standard_shortcut(const ListenerState& state, std::string_view text, ListenerKey key) {
  const std::string name = main_key_name(key);
  if (name.empty()) return false;
  const std::string lower = lower_without_spaces(text);
  // A view into `lower`, which must stay alive and unchanged while the parts are read.
  std::string_view rest = lower;
  if (last_part(rest) != name) return false;
  std::array<bool, kGroups> required{};
  while (true) {
    std::size_t plus = rest.find('+');
    if (plus == std::string_view::npos) break;  // the last part is the key
    std::string_view part = rest.substr(0, plus);
    rest.remove_prefix(plus + 1);
    if (part == "alt" || part == "option") required[0] = true;
    if (part == "cmd" || part == "command" || part == "meta") required[1] = true;
    if (part == "ctrl" || part == "control") required[2] = true;
    if (part == "shift") required[3] = true;
  }
  for (int group = 0; group < kGroups; ++group) {
    // Compared in both directions: "Ctrl + Tab" needs control down and also fails while shift is
    // held. A text with only the key matches only when no modifier is down.
    if (required[group] != group_flag(state, group)) return false;
  }
  return true;
}

ListenerOutput handle_listener_input(const ListenerSources& sources, DoubleTapDetector& taps,
                                     ListenerState& state, std::uint64_t hold_threshold_ms,
                                     const ListenerInput& input, ListenerInstant now) {
  Rules rules(sources, taps, state, hold_threshold_ms, now);
  switch (input.kind) {
    case ListenerInputKind::KeyPress:
    case ListenerInputKind::KeyRelease:
      // Only modifiers and Fn are logged, so ordinary typing leaves no key lines from here.
      if (is_modifier_key(input.key) || input.key == ListenerKey::Fn) log_key_line(input);
      if (input.kind == ListenerInputKind::KeyPress) {
        rules.key_press(input.key);
      } else {
        rules.key_release(input.key);
      }
      break;
    case ListenerInputKind::ButtonPress:
    case ListenerInputKind::ButtonRelease:
      rules.button(input.button, input.kind == ListenerInputKind::ButtonPress);
      break;
  }
  return rules.take();
}

}  // namespace murmurpad::input

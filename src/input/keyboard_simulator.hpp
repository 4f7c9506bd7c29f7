// The keyboard simulator: synthetic key events posted to the application in front (XTest on
// X11). The trigger host sends Return and the Shift reset key through it; text output types and
// sends the paste and copy combinations through it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::input {

enum class SimulatedKey { Return, Shift, Control, V, C };

class KeyboardSimulator {
 public:
  virtual ~KeyboardSimulator() = default;
  // Presses and releases the key.
  virtual Result<> click(SimulatedKey key) = 0;
  virtual Result<> press(SimulatedKey key) = 0;
  virtual Result<> release(SimulatedKey key) = 0;
  // Takes the modifiers the user still holds (Control, Alt, Shift, Super, AltGr; never a lock
  // key) out of the keyboard's state: the keys that follow reach the application as if none
  // were held. The shortcut that started a dictation is often still down when its text goes out.
  virtual Result<> release_held_modifiers() = 0;
  // Gives back those of them that the user still holds; one let go of meanwhile stays up. Does
  // nothing without an earlier release_held_modifiers.
  virtual void restore_held_modifiers() = 0;
  // Types one character (`character` is its UTF-8 form), with the modifiers the current
  // keyboard layout needs for it.
  virtual Result<> enter_text(std::string_view character) = 0;
  // Announces the text the enter_text calls that follow will type, one character each, line
  // breaks (sent as keys) left out: a simulator that maps keys anew for characters the layout
  // lacks maps those of a whole stretch at once. Typing a character other than the one announced
  // next drops the rest of the announcement.
  virtual void expect_text(std::string_view) {}
  // Ends a run of enter_text calls: the layout is put back as it was before the first one.
  virtual void end_text_entry() = 0;
};

// Runs `send` (keys sent through `keys`) with the held modifiers taken out for its duration.
Result<> without_held_modifiers(KeyboardSimulator& keys, const std::function<Result<>()>& send);

using KeyboardSimulatorFactory = std::function<Result<std::unique_ptr<KeyboardSimulator>>()>;

bool install_keyboard_simulator_factory(KeyboardSimulatorFactory factory);
// A new simulator with default settings; fails with the platform's reason, or "Platform not
// supported" when no factory was installed.
Result<std::unique_ptr<KeyboardSimulator>> create_keyboard_simulator();

}  // namespace murmurpad::input

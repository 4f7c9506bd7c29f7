// Synthetic key events through XTest, on a connection of the simulator's own. Characters the
// current layout has are typed with their key (and Shift when their level needs it, Caps Lock
// taken into account); any other character is typed through a spare keycode that is mapped to
// its keysym for the time of the text. Each output takes the modifiers the user still holds out
// for its duration (x11_held_modifiers.hpp).
#pragma once

#include <functional>
#include <memory>

#include "input/keyboard_simulator.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::x11 {

// `wait_for_keyboard`, when not empty, runs before each output takes the held modifiers out: it
// returns once the keyboard can reach the application (the hub's shortcut grab let it go).
Result<std::unique_ptr<input::KeyboardSimulator>> create_x11_keyboard_simulator(
    std::function<void()> wait_for_keyboard);

}  // namespace murmurpad::platform::x11

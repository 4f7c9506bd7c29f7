// Synthetic key events through XTest, on a connection of the simulator's own. Characters the
// current layout has are typed with their key (and Shift when their level needs it, Caps Lock
// taken into account); any other character is typed through a spare keycode that is mapped to
// its keysym for the time of the text.
#pragma once

#include <memory>

#include "input/keyboard_simulator.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::x11 {

Result<std::unique_ptr<input::KeyboardSimulator>> create_x11_keyboard_simulator();

}  // namespace murmurpad::platform::x11

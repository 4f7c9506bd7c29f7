// Synthetic key clicks through XTest, on a connection of the simulator's own.
#pragma once

#include <memory>

#include "input/keyboard_simulator.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::x11 {

Result<std::unique_ptr<input::KeyboardSimulator>> create_x11_keyboard_simulator();

}  // namespace murmurpad::platform::x11

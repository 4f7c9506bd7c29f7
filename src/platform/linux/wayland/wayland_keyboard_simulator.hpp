// The keyboard simulator of a wlroots session: keys and text through our virtual keyboard
// (virtual_keyboard.hpp). Its modifier state is its own, so there are no held modifiers to take
// out: the user's Ctrl+Alt stay with the user's keyboard and never reach the typed text.
#pragma once

#include <memory>

#include "input/keyboard_simulator.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

Result<std::unique_ptr<input::KeyboardSimulator>> create_wayland_keyboard_simulator();

}  // namespace murmurpad::platform::wayland

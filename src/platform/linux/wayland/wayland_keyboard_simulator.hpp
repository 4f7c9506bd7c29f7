// The keyboard simulator of a wlroots session: keys and text through our virtual keyboard
// (virtual_keyboard.hpp). Its modifier state is its own: taking the held modifiers out makes it
// the seat's keyboard, so the user's Ctrl+Alt stay with the user's keyboard and never reach the
// keys it sends; the user's next key gives the seat back to that keyboard, Ctrl+Alt still held.
#pragma once

#include <memory>

#include "input/keyboard_simulator.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

Result<std::unique_ptr<input::KeyboardSimulator>> create_wayland_keyboard_simulator();

}  // namespace murmurpad::platform::wayland

// One input event as the key-listening facility observes it (key_listener_facility.hpp).
#pragma once

#include <cstdint>
#include <functional>

namespace murmurpad::input {

// Named apart from the X event types (KeyPress, ... are macros of Xlib).
enum class RawInputKind { KeyDown, KeyUp, ButtonDown, ButtonUp, MouseMove, Wheel };

enum class RawButton { Left, Right, Middle, Other };

// One observed input. Keys are identified by their physical key code (key_listener_keys.hpp), so
// a layout that turns Right Alt into AltGr still reports Right Alt.
struct RawInput {
  RawInputKind kind = RawInputKind::MouseMove;
  std::uint32_t key_code = 0;
  RawButton button = RawButton::Other;
  std::uint32_t button_number = 0;  // for RawButton::Other
};

using RawInputCallback = std::function<void(const RawInput&)>;

}  // namespace murmurpad::input

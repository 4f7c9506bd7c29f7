/*
 * Maps the simulated keys through a fixed table, and typed characters through libxkbcommon.
 */
#include "platform/linux/wayland/simulated_keysyms.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace murmurpad::platform::wayland {

std::uint32_t keysym_of(input::SimulatedKey key) {
  switch (key) {
    case input::SimulatedKey::Return:
      return XKB_KEY_Return;
    case input::SimulatedKey::Shift:
      return XKB_KEY_Shift_L;
    case input::SimulatedKey::Control:
      return XKB_KEY_Control_L;
    case input::SimulatedKey::V:
      return XKB_KEY_v;
    case input::SimulatedKey::C:
      return XKB_KEY_c;
  }
  return XKB_KEY_Return;
}

std::uint32_t keysym_of(char32_t code_point) {
  // Handled apart because libxkbcommon turns a newline into the Linefeed keysym, not Return. Other
  // characters go through its table, so U'A' gives 0x41.
  if (code_point == U'\n' || code_point == U'\r') return XKB_KEY_Return;
  return xkb_utf32_to_keysym(static_cast<std::uint32_t>(code_point));
}

}  // namespace murmurpad::platform::wayland

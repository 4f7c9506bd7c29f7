// The keysyms of the simulated keys and of typed characters, for the Wayland forms that type by
// keysym (our virtual keyboard, the RemoteDesktop portal).
#pragma once

#include <cstdint>

#include "input/keyboard_simulator.hpp"

namespace murmurpad::platform::wayland {

std::uint32_t keysym_of(input::SimulatedKey key);
// The keysym that types `code_point`: line ends are the Return key; NoSymbol for none.
std::uint32_t keysym_of(char32_t code_point);

}  // namespace murmurpad::platform::wayland

// The keymap the compositor gives the keyboard of its first seat, as a client sees it: which
// keysyms its keys type. Compositors that type keysyms for others (the RemoteDesktop portal's
// NotifyKeyboardKeysym) find keys for them in this keymap, and drop those it lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

class SeatKeymap {
 public:
  explicit SeatKeymap(std::set<std::uint32_t> keysyms) : keysyms_(std::move(keysyms)) {}
  // Whether a key of the first layout types `keysym`, at any of its levels.
  bool types(std::uint32_t keysym) const { return keysyms_.contains(keysym); }

 private:
  std::set<std::uint32_t> keysyms_;
};

// The failure while the seat has no keyboard yet (mutter gives it one with the first keyboard).
inline constexpr const char* kSeatWithoutKeyboard = "The seat has no keyboard";

// Reads the keymap over a connection of its own to WAYLAND_DISPLAY; fails with the reason (no
// display, no keyboard on the seat, a keymap that does not compile).
Result<SeatKeymap> read_seat_keymap();

}  // namespace murmurpad::platform::wayland

// The keymap our virtual keyboard uploads: one key per keysym, so any character can be typed
// without the layout of the user's keyboard having it. It starts with the modifiers, the keys
// that paste and confirm, and printable ASCII; a character it lacks is given the next free key,
// and the grown keymap is uploaded again. X clients (XWayland) know only keycodes up to 255:
// when those are used up, the keymap starts over from its first keys.
//
// Each lowercase letter also has its uppercase form on the second level, so Shift+Control+V
// reads as the combination applications bind; every other key has one level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmurpad::platform::wayland {

class VirtualKeymap {
 public:
  VirtualKeymap();

  // The evdev key code (the keycode less 8) of `keysym`, if the keymap has it.
  std::optional<std::uint32_t> key_of(std::uint32_t keysym) const;
  // Gives `keysym` a key, starting over first when no key is free; its key code.
  std::uint32_t add(std::uint32_t keysym);
  // The keymap in the XKB text format, as the compositor compiles it.
  std::string text() const;

 private:
  void start_over();

  std::vector<std::uint32_t> keysyms_;  // by key code, from key code 1
  std::size_t first_grown_ = 0;
};

}  // namespace murmurpad::platform::wayland

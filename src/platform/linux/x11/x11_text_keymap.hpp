// Where the keyboard layout puts a character: the key and whether it needs Shift, in the group
// (layout) the keyboard uses now. Characters the layout does not have are typed through spare
// keycodes (keys without symbols) that the simulator maps to the character for the time of one
// text.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <unordered_map>
#include <vector>

namespace murmurpad::platform::x11 {

struct KeyPlace {
  KeyCode code = 0;
  bool shift = false;
  // The key's two levels differ only in case: Caps Lock switches them as Shift does.
  bool caps_sensitive = false;
};

class TextKeymap {
 public:
  // Reads the map of the keyboard `device` (an XKB device identifier) and the core keyboard's current
  // group; empty when the server has no XKB.
  static TextKeymap load(Display* display, unsigned device);

  // The key typing `symbol` at the first or second level of the current group.
  std::optional<KeyPlace> find(KeySym symbol) const;
  // Keycodes without any symbol, lowest first.
  const std::vector<KeyCode>& spare_codes() const { return spare_; }

 private:
  std::unordered_map<KeySym, KeyPlace> places_;
  std::vector<KeyCode> spare_;
};

// The keysym X clients translate to this character: Latin-1 characters keep their code, others
// are 0x01000000 plus the code point.
KeySym keysym_for_character(char32_t character);

}  // namespace murmurpad::platform::x11

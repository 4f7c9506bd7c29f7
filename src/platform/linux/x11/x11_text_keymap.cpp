/*
 * Builds a reverse keymap, from keysym to key and Shift state, in one walk over the keycodes.
 * load() takes a snapshot, so a later change of layout or group needs a new load.
 * keysym_for_character() gives the symbol to pass to find().
 */
#include "platform/linux/x11/x11_text_keymap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace murmurpad::platform::x11 {

TextKeymap TextKeymap::load(Display* display, unsigned device) {
  TextKeymap keymap;
  XkbDescPtr desc = XkbGetMap(display, XkbKeySymsMask | XkbKeyTypesMask, device);
  if (desc == nullptr) return keymap;
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
    const int groups = XkbKeyNumGroups(desc, code);
    if (XkbKeyNumSyms(desc, code) == 0 || groups == 0) {
      keymap.spare_.push_back(static_cast<KeyCode>(code));
      continue;
    }
    // A group beyond the key's own groups wraps, as the server does by default.
    const int group = state.group % groups;
    const int width = XkbKeyGroupWidth(desc, code, group);
    // Only the plain and the Shift level are recorded; symbols on higher levels are not found.
    KeySym levels[2] = {NoSymbol, NoSymbol};
    for (int level = 0; level < 2 && level < width; ++level) {
      levels[level] = XkbKeySymEntry(desc, code, level, group);
    }
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(levels[0], &lower, &upper);
    // True for a pair such as "a" and "A". For "1" and "!" it is false, since the upper case of
    // "1" is "1" itself.
    const bool caps = levels[1] != NoSymbol && levels[0] != levels[1] && upper == levels[1];
    for (int level = 0; level < 2; ++level) {
      if (levels[level] == NoSymbol) continue;
      // The first key found wins, as XKeysymToKeycode does.
      keymap.places_.try_emplace(levels[level],
                                 KeyPlace{static_cast<KeyCode>(code), level == 1, caps});
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return keymap;
}

std::optional<KeyPlace> TextKeymap::find(KeySym symbol) const {
  auto it = places_.find(symbol);
  if (it == places_.end()) return std::nullopt;
  return it->second;
}

KeySym keysym_for_character(char32_t character) {
  switch (character) {
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    default:
      break;
  }
  if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) {
    return character;
  }
  // Code points end at 0x10FFFF, below the marker bit, so OR works as addition: U+20AC gives
  // 0x010020AC.
  return 0x01000000 | character;
}

}  // namespace murmurpad::platform::x11

#include "output/output_desktop_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murmurpad::output::testing {

unsigned long clipboard_owner() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  XCloseDisplay(display);
  return owner;
}

void set_caps_lock(bool locked) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
  XSync(display, False);
  XCloseDisplay(display);
}

void swap_letter_keys(char first, char second) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const KeyCode first_key = XKeysymToKeycode(display, static_cast<KeySym>(first));
  const KeyCode second_key = XKeysymToKeycode(display, static_cast<KeySym>(second));
  const auto map_to = [&](KeyCode key, char letter) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(static_cast<KeySym>(letter), &lower, &upper);
    KeySym symbols[2] = {lower, upper};
    XChangeKeyboardMapping(display, key, 2, symbols, 1);
  };
  map_to(first_key, second);
  map_to(second_key, first);
  XSync(display, False);
  XCloseDisplay(display);
}

void lock_keyboard_group(int group) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(group));
  XSync(display, False);
  XCloseDisplay(display);
}

bool keys_down(const std::vector<std::string>& keysyms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  bool down = true;
  for (const std::string& name : keysyms) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
    down = down && code != 0 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1);
  }
  XCloseDisplay(display);
  return down;
}

}  // namespace murmurpad::output::testing

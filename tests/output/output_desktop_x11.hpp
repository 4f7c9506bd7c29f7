// What the text output tests ask the X server directly; kept apart so that Xlib's macros stay
// out of the tests.
#pragma once

#include <string>
#include <vector>

namespace murmurpad::output::testing {

// The X window that owns the clipboard (0: nobody).
unsigned long clipboard_owner();
// Locks or unlocks Caps Lock on the keyboard.
void set_caps_lock(bool locked);
// Maps the key of each of the two letters to the other letter (both cases), as xmodmap would.
void swap_letter_keys(char first, char second);
// Whether every key of `keysyms` (X keysym names such as "Control_L") is down on the keyboard.
bool keys_down(const std::vector<std::string>& keysyms);
// Locks the keyboard's group (layout) `group`, counted from 0.
void lock_keyboard_group(int group);

}  // namespace murmurpad::output::testing

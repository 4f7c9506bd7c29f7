// What the text output tests ask the X server directly; kept apart so that Xlib's macros stay
// out of the tests.
#pragma once

namespace murmurpad::output::testing {

// The X window that owns the clipboard (0: nobody).
unsigned long clipboard_owner();
// Locks or unlocks Caps Lock on the keyboard.
void set_caps_lock(bool locked);

}  // namespace murmurpad::output::testing

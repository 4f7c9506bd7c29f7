// What the text output tests ask the X server directly; kept apart so that Xlib's macros stay
// out of the tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace murmurpad::output::testing {

// The X window that owns the clipboard (0: nobody).
unsigned long clipboard_owner();
// Locks or unlocks Caps Lock on the keyboard.
void set_caps_lock(bool locked);
// Maps the key of each of the two letters to the other letter (both cases), as xmodmap would.
void swap_letter_keys(char first, char second);
// The keycodes of the core keyboard that have no symbol.
int spare_keycodes();
// Whether every key of `keysyms` (X keysym names such as "Control_L") is down on the keyboard.
bool keys_down(const std::vector<std::string>& keysyms);
// Locks the keyboard's group (layout) `group`, counted from 0.
void lock_keyboard_group(int group);

// Counts, from its creation on, the server's notices that the core keyboard's map changed, or
// that it took on another keyboard's map: an application that follows the keyboard loads the
// whole map again at each (the server tells a change of the core keyboard's own map twice, one
// of its XTest keyboard's once).
class KeymapChangeCounter {
 public:
  KeymapChangeCounter();
  ~KeymapChangeCounter();
  KeymapChangeCounter(const KeymapChangeCounter&) = delete;
  KeymapChangeCounter& operator=(const KeymapChangeCounter&) = delete;
  // The notices up to now.
  int count();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  int count_ = 0;
};

// Counts, from its creation on, the key releases the server is sent for each key (XInput2 raw
// events: every release counts, also one of a key that is already up and goes no further).
class KeyReleaseCounter {
 public:
  KeyReleaseCounter();
  ~KeyReleaseCounter();
  KeyReleaseCounter(const KeyReleaseCounter&) = delete;
  KeyReleaseCounter& operator=(const KeyReleaseCounter&) = delete;
  // The names of the keys (their first keysym, "Control_L") released up to now, once each, in
  // the order of their first release.
  std::vector<std::string> released();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::vector<std::string> released_;
};

}  // namespace murmurpad::output::testing

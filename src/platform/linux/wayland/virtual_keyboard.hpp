// Our own keyboard in a wlroots compositor (sway, Hyprland, river, labwc): a Wayland connection
// of its own with a virtual keyboard on the first seat (zwp_virtual_keyboard_manager_v1). Its
// keymap is ours (virtual_keymap.hpp), and so is its modifier state: the keys the user holds on
// a real keyboard never mix into what it types.
//
// One keyboard serves the process; its calls are serialised. A keyboard whose connection broke
// is replaced at the next use.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

class VirtualKeyboard {
 public:
  virtual ~VirtualKeyboard() = default;
  // Presses or lets go of the key of `keysym`, growing the keymap for it when needed.
  virtual Result<> key(std::uint32_t keysym, bool pressed) = 0;
  // Presses and lets go of it.
  virtual Result<> tap(std::uint32_t keysym) = 0;
  // Waits until the compositor has handled everything sent; fails with its protocol error.
  virtual Result<> sync() = 0;
  // Makes this keyboard the seat's own before a text or a key combination: the compositor hands the
  // focused client its keymap then, answered before the first key goes out (a key sent while
  // another keyboard, the user's own, was the seat's could otherwise reach the client under the old
  // keymap, or not at all).
  virtual Result<> claim_seat() = 0;
};

// The process's keyboard, connected on first use; fails with the reason (no Wayland display,
// no virtual keyboard offered, refused).
Result<std::shared_ptr<VirtualKeyboard>> virtual_keyboard();

// Whether the compositor named by WAYLAND_DISPLAY offers virtual keyboards: nothing, or why not.
Result<> virtual_keyboard_offered();

}  // namespace murmurpad::platform::wayland

// The globals a virtual keyboard is made from: the first seat and the virtual keyboard manager
// (zwp_virtual_keyboard_manager_v1), each null when the compositor does not offer it.
#pragma once

#include <wayland-client.h>

#include "platform/linux/wayland/virtual-keyboard-unstable-v1-client-protocol.h"

namespace murmurpad::platform::wayland {

struct KeyboardGlobals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

// Listens on `registry` for them; they are bound at the next round trip.
void listen_for_keyboard_globals(wl_registry* registry, KeyboardGlobals& globals);

}  // namespace murmurpad::platform::wayland

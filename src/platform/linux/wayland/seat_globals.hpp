// The globals our clients of a wlroots compositor use: the first seat, the virtual keyboard
// manager (zwp_virtual_keyboard_manager_v1) and the data-control manager
// (zwlr_data_control_manager_v1), and on request the toplevel list; each null when the compositor
// does not offer it.
#pragma once

#include <wayland-client.h>

#include "platform/linux/wayland/virtual-keyboard-unstable-v1-client-protocol.h"
#include "platform/linux/wayland/wlr-data-control-unstable-v1-client-protocol.h"
#include "platform/linux/wayland/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace murmurpad::platform::wayland {

struct SeatGlobals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  zwlr_data_control_manager_v1* data_control = nullptr;
  // The toplevel list (zwlr_foreign_toplevel_manager_v1), bound only when asked for: the
  // compositor tells every window to the connection that binds it.
  bool want_toplevels = false;
  zwlr_foreign_toplevel_manager_v1* toplevels = nullptr;
};

// Listens on `registry` for them; they are bound at the next round trip.
void listen_for_seat_globals(wl_registry* registry, SeatGlobals& globals);

}  // namespace murmurpad::platform::wayland

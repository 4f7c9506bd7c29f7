// A connection of our own to the compositor that WAYLAND_DISPLAY names, with the seat's globals
// bound (seat_globals.hpp); everything it made goes with it.
#pragma once

#include <wayland-client.h>

#include <string>
#include <string_view>

#include "platform/linux/wayland/seat_globals.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::wayland {

class WaylandConnection {
 public:
  // Fails without a display or a seat. With `toplevels`, the toplevel list is bound too.
  static Result<WaylandConnection> open(bool toplevels = false);

  WaylandConnection() = default;
  WaylandConnection(WaylandConnection&& other) noexcept { *this = std::move(other); }
  WaylandConnection& operator=(WaylandConnection&& other) noexcept;
  ~WaylandConnection();

  wl_display* display() const { return display_; }
  const SeatGlobals& globals() const { return globals_; }

 private:
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  SeatGlobals globals_;
};

// What the compositor said when it closed the connection; `what` names what it refused ("the
// virtual keyboard").
std::string display_error(wl_display* display, std::string_view what);

}  // namespace murmurpad::platform::wayland

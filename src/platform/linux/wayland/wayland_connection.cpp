/*
 * Opens a connection to the compositor, collects its globals in one roundtrip and releases
 * everything in the destructor. The connection can be moved but not copied, so one object at a
 * time owns the display and its proxies. Failures after connecting are put into words from the
 * display's stored error.
 */
#include "platform/linux/wayland/wayland_connection.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace murmurpad::platform::wayland {

std::string display_error(wl_display* display, std::string_view what) {
  const int code = wl_display_get_error(display);
  const wl_interface* interface = nullptr;
  std::uint32_t id = 0;
  const std::uint32_t protocol = wl_display_get_protocol_error(display, &interface, &id);
  // Only a protocol error comes with an interface; a lost socket, or an error on an object without
  // a known one, is described by its errno.
  if (code == EPROTO && interface != nullptr) {
    return "the compositor refused " + std::string(what) + " (" + std::string(interface->name) +
           " error " + std::to_string(protocol) + ")";
  }
  return "the Wayland connection broke: " + std::string(std::strerror(code));
}

Result<WaylandConnection> WaylandConnection::open(bool toplevels) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return fail("No Wayland display (WAYLAND_DISPLAY)");
  // Owns each piece as soon as it is stored, so the early returns below also disconnect.
  WaylandConnection connection;
  connection.display_ = wl_display_connect(nullptr);
  if (connection.display_ == nullptr) {
    return fail("Cannot connect to the Wayland display " + std::string(name) + ": " +
                std::strerror(errno));
  }
  connection.globals_.want_toplevels = toplevels;
  connection.registry_ = wl_display_get_registry(connection.display_);
  // The listener has to be in place before the roundtrip, which is when the compositor announces
  // its globals.
  listen_for_seat_globals(connection.registry_, connection.globals_);
  if (wl_display_roundtrip(connection.display_) < 0) {
    return fail(display_error(connection.display_, "the connection"));
  }
  if (connection.globals_.seat == nullptr) return fail("The compositor offers no seat");
  return connection;
}

// Swapping hands the old contents to other, whose destructor releases them; a move into a new
// object leaves other empty.
WaylandConnection& WaylandConnection::operator=(WaylandConnection&& other) noexcept {
  std::swap(display_, other.display_);
  std::swap(registry_, other.registry_);
  std::swap(globals_, other.globals_);
  return *this;
}

WaylandConnection::~WaylandConnection() {
  // An empty or moved-from connection has nothing to release. Otherwise the proxies go before the
  // display they belong to.
  if (display_ == nullptr) return;
  if (globals_.manager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(globals_.manager);
  if (globals_.data_control != nullptr) zwlr_data_control_manager_v1_destroy(globals_.data_control);
  if (globals_.toplevels != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(globals_.toplevels);
  if (globals_.seat != nullptr) wl_seat_destroy(globals_.seat);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

}  // namespace murmurpad::platform::wayland

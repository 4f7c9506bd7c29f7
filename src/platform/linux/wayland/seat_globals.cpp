/*
 * Binds the compositor's globals into a SeatGlobals as the registry announces them. on_global runs
 * once for each announced global, compares its interface name and keeps the first of each kind.
 */
#include "platform/linux/wayland/seat_globals.hpp"

#include <cstdint>
#include <string_view>

namespace murmurpad::platform::wayland {
namespace {

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t /*version*/) {
  auto* globals = static_cast<SeatGlobals*>(data);
  // A string_view makes the comparisons below compare the characters and not the pointers.
  const std::string_view offered = interface;
  if (offered == wl_seat_interface.name && globals->seat == nullptr) {
    // Version 1 is bound here and below, so events added in later versions are not sent and
    // listeners may leave their entries empty.
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (offered == zwp_virtual_keyboard_manager_v1_interface.name &&
             globals->manager == nullptr) {
    globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (offered == zwlr_data_control_manager_v1_interface.name &&
             globals->data_control == nullptr) {
    globals->data_control = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  } else if (offered == zwlr_foreign_toplevel_manager_v1_interface.name &&
             globals->want_toplevels && globals->toplevels == nullptr) {
    globals->toplevels = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 1));
  }
}

void on_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener = {on_global, on_global_remove};

}  // namespace

// `globals` must stay at its address while the registry's events are dispatched, and
// want_toplevels must be set before the round trip that announces them.
void listen_for_seat_globals(wl_registry* registry, SeatGlobals& globals) {
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
}

}  // namespace murmurpad::platform::wayland

// A connection of its own to the test's session bus, for a stand-in service: services on the
// process's shared connection would share their object paths and names.
#pragma once

#include <gio/gio.h>

namespace murmurpad::testing {

// A new connection (the caller unrefs it), or nullptr without a session bus.
inline GDBusConnection* open_private_session_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

}  // namespace murmurpad::testing

/*
 * Presses keys through a remote-desktop session that mutter opens over D-Bus. The constructor
 * makes a bus connection of its own, creates a session and starts it, and keeps the session's
 * object path; tap then sends key events to that path. Every step goes through one blocking helper
 * that turns a D-Bus error into an exception.
 */
#include "support/mutter_keys.hpp"

#include <stdexcept>

namespace murmurpad::testing {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

// Waits up to 10 seconds for the reply, which the caller owns and must unref. A null `parameters`
// stands for a method without arguments.
GVariant* call(GDBusConnection* connection, const char* path, const char* interface,
               const char* method, GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, kService, path, interface, method, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    const std::string text = std::string(method) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(text);
  }
  return reply;
}

}  // namespace

MutterKeys::MutterKeys() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    // A private connection, not GLib's shared one, so the destructor can close it without cutting
    // off other users of the bus in this process.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (connection_ == nullptr) {
    const std::string text = error != nullptr ? error->message : "no bus";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("cannot reach the session bus: " + text);
  }
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  GVariant* created =
      call(connection_, "/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", nullptr);
  const gchar* path = nullptr;
  g_variant_get(created, "(&o)", &path);
  // "&o" lends a pointer into `created`, so the path is copied before the unref.
  session_ = path;
  g_variant_unref(created);
  g_variant_unref(call(connection_, session_.c_str(), kSessionInterface, "Start", nullptr));
}

MutterKeys::~MutterKeys() {
  // Mutter ends the session with the connection.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void MutterKeys::tap(std::uint32_t keysym) {
  // The press goes first and is answered before the release is sent: keysym 65293 gives (65293,
  // true), then (65293, false).
  for (const bool pressed : {true, false}) {
    g_variant_unref(call(connection_, session_.c_str(), kSessionInterface, "NotifyKeyboardKeysym",
                         g_variant_new("(ub)", keysym, pressed ? TRUE : FALSE)));
  }
}

}  // namespace murmurpad::testing

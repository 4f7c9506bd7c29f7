// The hand of a test under mutter: keys pressed through mutter's own remote-desktop service
// (org.gnome.Mutter.RemoteDesktop on the session bus), which asks nobody. The desktop portal's
// dialogs get their answers through it, as a user's keyboard would give them.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>

namespace murmurpad::testing {

class MutterKeys {
 public:
  // Opens and starts a session on the bus of DBUS_SESSION_BUS_ADDRESS; throws when mutter
  // refuses.
  MutterKeys();
  ~MutterKeys();
  MutterKeys(const MutterKeys&) = delete;
  MutterKeys& operator=(const MutterKeys&) = delete;

  // Presses and lets go of the key of the keysym.
  void tap(std::uint32_t keysym);

 private:
  GDBusConnection* connection_ = nullptr;
  std::string session_;
};

}  // namespace murmurpad::testing

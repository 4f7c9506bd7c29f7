// A session of the desktop portal's RemoteDesktop interface with a keyboard device (GNOME, KDE
// Plasma): the desktop asks the user's consent when it starts, once over starts where the
// portal's version keeps it (persist_mode, the restore token of restore_token_file.hpp). Keys go
// as keysyms, which the compositor finds in its keymap.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/linux/portal/portal_bus.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::portal {

inline constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";

class RemoteDesktopSession {
 public:
  // Creates and starts the session, waiting for the user's answer; fails with the reason
  // (refused consent among them).
  static Result<std::unique_ptr<RemoteDesktopSession>> start(std::shared_ptr<PortalBus> bus);
  ~RemoteDesktopSession();
  RemoteDesktopSession(const RemoteDesktopSession&) = delete;
  RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;

  // Sends the key event, once the portal has taken the one before.
  Result<> keysym(std::uint32_t keysym, bool pressed);
  // Whether the desktop ended the session (the user revoked it, the compositor went away).
  bool closed() const { return state_->closed; }

 private:
  struct State {
    std::atomic<bool> closed = false;
  };
  RemoteDesktopSession(std::shared_ptr<PortalBus> bus, std::string handle);

  std::shared_ptr<PortalBus> bus_;
  std::string handle_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace murmurpad::platform::portal

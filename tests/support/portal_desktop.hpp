// A private GNOME or KDE Plasma desktop without X: the compositor (mutter, headless, or KWin with
// a virtual output), a D-Bus session bus of its own, and the desktop portal with the desktop's
// back end, which the bus starts on demand, as a user's session does. Started by the constructor
// and stopped by the destructor; while it lives, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP of this process (and so of its children) describe it,
// and DISPLAY is unset, or names mutter's XWayland (started on demand) where it is asked for.
#pragma once

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace murmurpad::testing {

enum class PortalCompositor { mutter, kwin };

class PortalDesktop {
 public:
  explicit PortalDesktop(PortalCompositor compositor, bool xwayland = false);
  ~PortalDesktop();
  PortalDesktop(const PortalDesktop&) = delete;
  PortalDesktop& operator=(const PortalDesktop&) = delete;

  const std::string& bus_address() const { return bus_address_; }
  const std::filesystem::path& runtime_dir() const { return runtime_; }
  // What the compositor and the bus's services wrote, for failure messages.
  std::string log() const;

 private:
  // Stops what started and throws `why`: a constructor that throws has no destructor run.
  [[noreturn]] void abandon(const std::string& why);
  void stop();
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::filesystem::path& log);

  std::filesystem::path runtime_;
  std::string bus_address_;
  std::vector<pid_t> children_;  // stopped in reverse order
  std::deque<ScopedEnv> env_;
};

}  // namespace murmurpad::testing

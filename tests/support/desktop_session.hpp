// A private desktop for one test: an X server (Xvfb), a window manager (openbox), a D-Bus
// session bus and, when asked for, an accessibility bus, started by the constructor and stopped by
// the destructor. While it lives, DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process (and so of
// its children) point at it.
//
// Create it after TempHome, so the bus and the window manager see the temporary HOME.
#pragma once

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace murmurpad::testing {

struct DesktopOptions {
  int width = 1600;
  int height = 1000;
  bool window_manager = true;
  bool session_bus = true;
  // An accessibility bus (at-spi-bus-launcher, with the registry it starts) on the session bus;
  // GTK programs started meanwhile join it. Without it NO_AT_BRIDGE=1 keeps them off.
  bool accessibility_bus = false;
};

class DesktopSession {
 public:
  explicit DesktopSession(DesktopOptions options = {});
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // ":<n>", the display of the private X server.
  const std::string& display() const { return display_; }
  // The session bus address, empty without a bus.
  const std::string& bus_address() const { return bus_address_; }

  // Writes a PNG of the whole screen (or of one window, by its X id) with ImageMagick's import.
  // Answers false when the capture failed.
  bool screenshot(const std::filesystem::path& png, const std::string& window = "root") const;

 private:
  pid_t spawn(const std::vector<std::string>& argv);
  void wait_for_window_manager() const;
  void wait_for_accessibility_bus() const;

  std::vector<pid_t> children_;  // stopped in reverse order
  std::string display_;
  std::string bus_address_;
  std::deque<ScopedEnv> env_;
};

// Share of pixels that differ from the most common colour of a PNG file, from 0 to 1; a blank
// or unreadable picture answers 0. Used to check that a screenshot shows something.
double non_background_share(const std::filesystem::path& png);

// The colour of one pixel of a PNG file as "#rrggbb" (lower case), empty when it cannot be read.
std::string pixel_colour(const std::filesystem::path& png, int x, int y);

}  // namespace murmurpad::testing

// A private desktop: an X server (Xvfb), a window manager (openbox), a D-Bus session bus and,
// when asked for, an accessibility bus, started by the constructor and stopped by the destructor.
// While it lives, DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process (and so of its children)
// point at it.
//
// A test that needs a fresh desktop creates its own, after TempHome, so the bus and the window
// manager see the temporary HOME. The others share one per process (shared_desktop below).
#pragma once

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <ostream>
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
  // A compositing manager (picom, painting through X Render) after the window manager: the screen
  // is composited once the constructor returns.
  bool compositor = false;
  // Users besides this process's that may connect to the session bus (a compositor that runs as
  // another user starts its key bindings' commands as that user).
  std::vector<unsigned> bus_users{};

  bool operator==(const DesktopOptions&) const = default;
};

class DesktopSession {
 public:
  explicit DesktopSession(DesktopOptions options = {});
  // The servers run in `environment` ("NAME=value" entries) instead of this process's, with the
  // desktop's own variables added as they start.
  DesktopSession(DesktopOptions options, std::vector<std::string> environment);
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
  void wait_for_compositor() const;

  void start(const DesktopOptions& options);
  // Sets a variable of this process and of the servers started after it.
  void set_env(const std::string& name, std::optional<std::string> value);

  std::vector<pid_t> children_;  // stopped in reverse order
  std::string display_;
  std::string bus_address_;
  std::deque<ScopedEnv> env_;
  std::optional<std::vector<std::string>> server_environment_;
};

// The desktop that the tests of this process share, for tests that need no fresh X server, window
// manager or bus: each still starts its own programs with its own HOME. Started by the first call
// and stopped when the process ends, or when a call asks for other options (the desktop is then
// started again with those). Its servers run in the environment the program started with and have
// a HOME of their own, so that nothing one test sets up reaches them.
DesktopSession& shared_desktop(DesktopOptions options = {});

// Share of pixels that differ from the most common colour of a PNG file, from 0 to 1; a blank
// or unreadable picture answers 0. Used to check that a screenshot shows something.
double non_background_share(const std::filesystem::path& png);

// The colour of one pixel of a PNG file as "#rrggbb" (lower case), empty when it cannot be read.
std::string pixel_colour(const std::filesystem::path& png, int x, int y);

// A rectangle of the screen in root pixels.
struct RootGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const RootGeometry&) const = default;
  bool holds(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  // Whether `inner` lies within this rectangle widened by `margin` on every side.
  bool encloses(const RootGeometry& inner, int margin) const {
    return inner.x >= x - margin && inner.y >= y - margin &&
           inner.x + inner.width <= x + width + margin &&
           inner.y + inner.height <= y + height + margin;
  }
};

std::ostream& operator<<(std::ostream& out, const RootGeometry& g);

// The box around every pixel that differs between two screenshots; none when they are alike.
std::optional<RootGeometry> changed_area(const std::filesystem::path& before,
                                         const std::filesystem::path& after);

}  // namespace murmurpad::testing

// A private wlroots compositor: sway, headless, with one 1280x800 output, started by the
// constructor and stopped by the destructor. sway refuses to run as root, so it runs as the
// unprivileged user 65534 in a runtime folder that user owns; clients of the test, running as
// root, reach its socket. While it lives, the variables of this process (and so of its children)
// are a Wayland session's: WAYLAND_DISPLAY names that socket, XDG_SESSION_TYPE is "wayland",
// GDK_BACKEND is unset, and DISPLAY names XWayland's display, or is unset without XWayland.
#pragma once

#include <sys/types.h>

#include <array>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace murmurpad::testing {

struct SwayOptions {
  bool xwayland = false;
  // More lines of sway's configuration (bindings, say).
  std::vector<std::string> config;
};

class SwaySession {
 public:
  explicit SwaySession(SwayOptions options = {});
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // The compositor's runtime folder, owned by the compositor's user.
  const std::filesystem::path& runtime_dir() const { return runtime_; }
  // The app_id (or X class) of the window with the keyboard focus, empty when none has it.
  std::string focused_app() const;
  // Where the content of the window of that title is on the output, in pixels: x, y, width,
  // height; none when there is no such window.
  std::optional<std::array<int, 4>> window_rect(const std::string& name) const;
  // A screenshot of the output (grim) as a PNG file at `file`; false when grim failed.
  bool screenshot(const std::filesystem::path& file) const;
  // Gives the keyboard focus to the window of that app_id; false when the compositor refused.
  bool focus(const std::string& app_id) const;
  // How the window of that title is laid out: "floating", "tiled", or empty when there is none.
  std::string window_layout(const std::string& name) const;

 private:
  // The compositor's tree of outputs, workspaces and windows (swaymsg -t get_tree), or null.
  nlohmann::json tree() const;
  // The compositor's IPC socket, empty before it has one.
  std::filesystem::path ipc_socket() const;

  std::filesystem::path runtime_;
  pid_t pid_ = -1;
  std::deque<ScopedEnv> env_;
};

}  // namespace murmurpad::testing

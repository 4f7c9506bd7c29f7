// PlatformActiveWindow from the window manager's EWMH properties: the window named by
// _NET_ACTIVE_WINDOW on the root, its title (_NET_WM_NAME, else WM_NAME), its application (the
// class of WM_CLASS, else the program of _NET_WM_PID) and its frame on the screen. Where the X
// server names no active window (a native Wayland window has the focus, or there is no
// XWayland), a wlroots compositor's list of windows names the application by its app_id. The
// queries here share one connection, taken by one query at a time, so they may be made from any
// thread; every failure answers none.
#pragma once

#include <memory>

#include "platform/platform_active_window.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::desktop {

class EwmhActiveWindow final : public PlatformActiveWindow {
 public:
  // The frame the window manager drew around the window included, in pixels of the root window.
  std::optional<WindowBounds> frontmost_window_bounds() override;
  std::optional<FrontApp> frontmost_app_and_title() override;
  void active_window_hook() override {}
  std::optional<std::string> active_window_text() override { return std::nullopt; }
};

std::unique_ptr<PlatformActiveWindow> create_ewmh_active_window();

// Where the keyboard focus is, as far as the window manager tells.
struct ActiveWindowOwner {
  bool has_active_window = false;  // false: no window is active (all iconified, none mapped)
  std::optional<int> pid;          // the active window's _NET_WM_PID, when it names one
};
// Fails with "Platform not supported" without an X server.
Result<ActiveWindowOwner> active_window_owner();

// The window the user works in, as the style matcher sees it.
struct FrontWindowDetails {
  std::string app_name;    // the class of WM_CLASS, else the program's name
  std::string title;       // _NET_WM_NAME, else WM_NAME; empty without either
  int pid = 0;             // _NET_WM_PID of the active window
  std::string executable;  // /proc/<pid>/exe; empty when it cannot be read
  unsigned long window_id = 0;
};
// The topmost window of _NET_CLIENT_LIST_STACKING that belongs to the active window's process and
// is at least 50 by 50 pixels (smaller ones, such as tool tips, are passed over); none without an
// active window, its pid or such a window. Without an active X window, the focused window of a
// wlroots compositor's list of windows, with no process. Fails with "Platform not supported"
// without an X server.
Result<std::optional<FrontWindowDetails>> front_window_details();

// Activates the topmost window of _NET_CLIENT_LIST_STACKING that belongs to another process
// than `own_pid` and answers its application name (WM_CLASS, else the program); none when no
// such window is mapped. Fails with "Platform not supported" without an X server.
Result<std::optional<std::string>> activate_topmost_window_of_other_process(int own_pid);

// The window that _NET_ACTIVE_WINDOW names, none when no window is active. Fails with "Platform
// not supported" without an X server.
Result<std::optional<unsigned long>> active_window_id();
// Asks the window manager to activate `window`.
Result<> activate_window(unsigned long window);

}  // namespace murmurpad::platform::desktop

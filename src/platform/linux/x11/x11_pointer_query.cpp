/*
 * Reads the pointer and a window's place in one call, under a lock, on a connection that is kept
 * for later reads. The error trap spans both requests, so a window destroyed meanwhile yields an
 * empty answer.
 */
#include "platform/linux/x11/x11_pointer_query.hpp"

#include <X11/Xlib.h>

#include "platform/linux/x11/x11_error_trap.hpp"

namespace murmurpad::platform::x11 {

std::optional<PointerOverWindow> X11PointerQuery::read(unsigned long window) {
  std::lock_guard lock(mutex_);
  if (!display_) {
    auto opened = open_display();
    if (!opened) return std::nullopt;
    display_ = std::move(*opened);
  }
  Display* d = display_.get();
  ErrorTrap trap(d);
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int mask = 0;
  // The pointer relative to the window gives the window's origin with it.
  if (!XQueryPointer(d, window, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask)) {
    return std::nullopt;
  }
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  if (!XGetGeometry(d, window, &root, &x, &y, &width, &height, &border, &depth) ||
      trap.check() != Success) {
    return std::nullopt;
  }
  // The origin comes from the two pointer positions, as XGetGeometry's x and y are relative to the
  // parent window: pointer at 500 on the root and 20 in the window puts the window at 480.
  return PointerOverWindow{.pointer_x = root_x,
                           .pointer_y = root_y,
                           .window_x = root_x - window_x,
                           .window_y = root_y - window_y,
                           .window_width = static_cast<int>(width),
                           .window_height = static_cast<int>(height)};
}

}  // namespace murmurpad::platform::x11

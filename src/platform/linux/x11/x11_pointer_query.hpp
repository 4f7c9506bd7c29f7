// The pointer and a window's place on the root window, read on a connection of the reader's own
// rather than GDK's, so that a thread other than the main thread can follow the pointer.
#pragma once

#include <mutex>
#include <optional>

#include "platform/linux/x11/x11_display.hpp"

namespace murmurpad::platform::x11 {

// In root pixels.
struct PointerOverWindow {
  int pointer_x = 0;
  int pointer_y = 0;
  int window_x = 0;
  int window_y = 0;
  int window_width = 0;
  int window_height = 0;
};

class X11PointerQuery {
 public:
  // One read at a time, from any thread; the connection opens at the first read (again after a
  // failed open). None when the window is gone or no X server answers.
  std::optional<PointerOverWindow> read(unsigned long window);

 private:
  std::mutex mutex_;
  DisplayPtr display_;
};

}  // namespace murmurpad::platform::x11

// The hub's connections to the X server: each input thread opens one of its own.
#pragma once

#include <memory>

#include "runtime/result.hpp"

// Xlib's own declaration, repeated so that this header does not bring Xlib's macros (None, Bool,
// Status, ...) into the code that includes it.
typedef struct _XDisplay Display;

namespace murmurpad::platform::x11 {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A new connection to $DISPLAY, adopted by the error handler. Without an X server (a Wayland
// session without XWayland) it fails with "Platform not supported", which is logged once per
// process.
Result<DisplayPtr> open_display();

// A new connection to a server with XInput 2.2, and the extension's opcode.
struct XInputDisplay {
  DisplayPtr display;
  int xi_opcode = 0;
};
Result<XInputDisplay> open_xinput_display();

// A thread's way out of its wait for X events: another thread calls wake(), the waiting thread
// sees it in wait().
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void wake();
  // Blocks until the connection has events to read or wake() was called (the wake is consumed).
  void wait(Display* display);

 private:
  int fd_;
};

}  // namespace murmurpad::platform::x11

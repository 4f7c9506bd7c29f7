// Xlib reports a failed request through one process-wide error handler, and the default handler
// ends the process. The input hub's connections route their errors here instead: a request that
// can fail (a key grab another client holds) runs inside an ErrorTrap, and errors on the hub's
// connections outside a trap are logged. Errors on every other connection (GDK's) go on to the
// handler that was installed before ours.
#pragma once

#include "platform/linux/x11/x11_display.hpp"

namespace murmurpad::platform::x11 {

// Marks a connection as the hub's own, so that its errors never reach GDK's handler. Installs
// our handler when it is not the current one (GDK installs its own when it opens its display).
void adopt_display(Display* display);
// Forgets the connection; call before closing it.
void release_display(Display* display);

// Collects the errors of the requests made on `display` while it lives.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request so far; answers the first error code seen
  // since the trap began or the last check (Success when none) and starts collecting afresh.
  int check();

 private:
  Display* display_;
};

}  // namespace murmurpad::platform::x11

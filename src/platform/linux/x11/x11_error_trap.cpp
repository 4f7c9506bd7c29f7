/*
 * Routes X errors by connection: collected while a trap is active, logged for other registered
 * connections, and passed on to the previous handler for the rest. The handler and the traps share
 * one mutex-guarded table of connections. XSync can run the handler on the calling thread, so it
 * is called before that mutex is taken; the other order would deadlock.
 */
#include "platform/linux/x11/x11_error_trap.hpp"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <string>

#include "log/log.hpp"
#include "platform/linux/x11/x11_log.hpp"

namespace murmurpad::platform::x11 {
namespace {

struct DisplayErrors {
  bool trapping = false;
  int first_error = Success;
};

struct Handlers {
  std::mutex mutex;
  std::map<Display*, DisplayErrors> displays;
  XErrorHandler previous = nullptr;
};

Handlers& handlers() {
  static Handlers instance;
  return instance;
}

int on_x_error(Display* display, XErrorEvent* event) {
  auto& h = handlers();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(h.mutex);
    auto it = h.displays.find(display);
    if (it != h.displays.end()) {
      if (it->second.trapping) {
        // Keeps the first error only, since later ones are often just its consequences.
        if (it->second.first_error == Success) it->second.first_error = event->error_code;
        return 0;
      }
      log::warn(kX11LogTarget, "X request failed: error " + std::to_string(event->error_code) +
                                   ", request " + std::to_string(event->request_code) + "." +
                                   std::to_string(event->minor_code));
      return 0;
    }
    // Copied out so that the previous handler runs without the mutex held.
    previous = h.previous;
  }
  return previous ? previous(display, event) : 0;
}

// Called with the mutex held.
void ensure_installed(Handlers& h) {
  XErrorHandler current = XSetErrorHandler(on_x_error);
  // Storing our own handler as the previous one would make it call itself without end.
  if (current != on_x_error) h.previous = current;
}

}  // namespace

void adopt_display(Display* display) {
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  ensure_installed(h);
  // Leaves an existing entry as it is, with its trapping state.
  h.displays.try_emplace(display);
}

void release_display(Display* display) {
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  h.displays.erase(display);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  // Errors of earlier requests arrive here, before trapping starts, and are not charged to this
  // trap.
  XSync(display_, False);
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  ensure_installed(h);
  // There is one entry per connection, so traps on the same connection must not overlap: the first
  // to end stops the collecting for both.
  h.displays[display_] = DisplayErrors{.trapping = true, .first_error = Success};
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  auto it = h.displays.find(display_);
  // Drops an error nobody checked and goes back to logging. A connection released meanwhile is not
  // added again.
  if (it != h.displays.end()) it->second = DisplayErrors{};
}

int ErrorTrap::check() {
  XSync(display_, False);
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  auto& errors = h.displays[display_];
  int first = errors.first_error;
  errors.first_error = Success;
  return first;
}

}  // namespace murmurpad::platform::x11

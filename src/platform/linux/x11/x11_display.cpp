/*
 * Opens X connections that report their errors to the error trap's handler, and checks for XInput
 * where it is needed. A connection is registered with the handler on opening and forgotten just
 * before it closes. The wakeup pairs an eventfd with the X socket, so that one poll waits for both
 * X events and another thread.
 */
#include "platform/linux/x11/x11_display.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "log/log.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_log.hpp"

namespace murmurpad::platform::x11 {

void DisplayCloser::operator()(Display* display) const {
  // Forgotten while the pointer is still valid: a later connection may get the same address and
  // must not find this one's entry.
  release_display(display);
  XCloseDisplay(display);
}

Result<DisplayPtr> open_display() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    static std::atomic<bool> logged{false};
    // exchange() lets only the first failing call log, even when several threads fail at once.
    if (!logged.exchange(true)) {
      const char* name = std::getenv("DISPLAY");
      log::warn(kX11LogTarget,
                std::string("Keyboard and mouse hooks need an X server (DISPLAY=") +
                    (name ? name : "") +
                    "); a Wayland session without XWayland has none: " + "Platform not supported");
    }
    return fail("Platform not supported");
  }
  adopt_display(display);
  return DisplayPtr(display);
}

namespace {

Result<int> require_xinput(Display* display) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    return fail("the X server has no XInput extension");
  }
  // Goes in as the version we speak and comes back as the server's answer: 2.2 passes, 2.1 does
  // not.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 ||
      (major == 2 && minor < 2)) {
    return fail("the X server's XInput is older than 2.2");
  }
  return opcode;
}

}  // namespace

Result<XInputDisplay> open_xinput_display() {
  auto display = open_display();
  if (!display) return fail(display.error());
  auto opcode = require_xinput(display->get());
  if (!opcode) return fail(opcode.error());
  return XInputDisplay{std::move(*display), *opcode};
}

// The eventfd adds wakes up, and one read sets it back to 0, so several wakes before a wait count
// as one.
Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

Wakeup::~Wakeup() {
  close(fd_);
}

void Wakeup::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(fd_, &one, sizeof one);
}

void Wakeup::wait(Display* display) {
  // Xlib may already have read events into its own queue, where polling the socket would miss
  // them. A wake that is pending then stays for a later call.
  if (XPending(display) > 0) return;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {fd_, POLLIN, 0}};
  // A signal can end the poll with neither descriptor ready, so callers should check their
  // condition again after each return.
  poll(fds, 2, -1);
  if (fds[1].revents & POLLIN) {
    std::uint64_t count;
    [[maybe_unused]] auto got = read(fd_, &count, sizeof count);
  }
}

}  // namespace murmurpad::platform::x11

/*
 * Shows the tests what another X client on the same display sees. The probe window opens its own
 * connection, takes the focus and turns key and button events into short strings. Events are
 * fetched only when events() or wait_for() is called, and they add up in a list that is never
 * cleared, so counts cover the window's whole life. The lock queries and the foreign grab open
 * connections of their own.
 */
#include "input/x11/x11_probe_window.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace murmurpad::input::testing {

// Defined here so that the header needs no Xlib includes, whose macros would otherwise spread into
// the tests.
struct ProbeWindow::Connection {
  Display* display = nullptr;
  Window window = 0;
};

ProbeWindow::ProbeWindow() : connection_(new Connection) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("no X display for the probe window");
  connection_->display = d;
  // Not managed by the window manager: mapped at once, and it keeps the focus it is given.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  // StructureNotifyMask is what brings the MapNotify event that the loop below waits for; without
  // it the loop would block forever.
  attributes.event_mask =
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  Window w =
      XCreateWindow(d, DefaultRootWindow(d), 100, 100, 300, 200, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  connection_->window = w;
  XMapRaised(d, w);
  // Focus can be set only on a viewable window; otherwise the server answers with a BadMatch
  // error. So the map must be confirmed first.
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MapNotify) break;
  }
  // Asks again until the server names this window as the focus, at most 100 times with 20 ms
  // between, about 2 seconds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == w) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProbeWindow::~ProbeWindow() {
  XDestroyWindow(connection_->display, connection_->window);
  XCloseDisplay(connection_->display);
  delete connection_;
}

std::string ProbeWindow::id() const {
  return std::to_string(connection_->window);
}

void ProbeWindow::read_pending() {
  Display* d = connection_->display;
  // XNextEvent blocks on an empty queue, so it is called only while XPending reports events.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case KeyPress:
        received_.push_back("KeyPress " + std::to_string(event.xkey.keycode));
        break;
      case KeyRelease:
        received_.push_back("KeyRelease " + std::to_string(event.xkey.keycode));
        break;
      case ButtonPress:
        received_.push_back("ButtonPress " + std::to_string(event.xbutton.button));
        break;
      case ButtonRelease:
        received_.push_back("ButtonRelease " + std::to_string(event.xbutton.button));
        break;
      default:
        break;
    }
  }
}

std::vector<std::string> ProbeWindow::events(std::chrono::milliseconds settle) {
  // The round trip brings in the events the server has already sent; a settle time leaves room for
  // later ones.
  XSync(connection_->display, False);
  if (settle.count() > 0) std::this_thread::sleep_for(settle);
  read_pending();
  return received_;
}

bool ProbeWindow::wait_for(const std::string& expected, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    XSync(connection_->display, False);
    read_pending();
    // Looks through the whole list, so an event that arrived before this call also counts.
    for (const std::string& event : received_) {
      if (event == expected) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

unsigned locked_modifiers() {
  Display* d = XOpenDisplay(nullptr);
  // Without a display both locks read as off.
  if (!d) return 0;
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  XCloseDisplay(d);
  return state.locked_mods;
}

}  // namespace

bool caps_lock_locked() {
  return (locked_modifiers() & LockMask) != 0;
}
bool num_lock_locked() {
  // NumLock is conventionally mapped to Mod2.
  return (locked_modifiers() & Mod2Mask) != 0;
}

ForeignShortcutGrab::ForeignShortcutGrab() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("no X display for the other client");
  display_ = d;
  KeyCode v = XKeysymToKeycode(d, XStringToKeysym("v"));
  XGrabKey(d, v, ControlMask | Mod4Mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  // Makes sure the server has handled the grab before the constructor returns.
  XSync(d, False);
}

ForeignShortcutGrab::~ForeignShortcutGrab() {
  // The server drops a client's grabs when its connection closes, so no ungrab is needed.
  XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace murmurpad::input::testing

// The default recording shortcut, Ctrl+Alt+Space, pressed and released through XTest over a
// connection of the benchmark's own.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <vector>

namespace murmurpad::bench {

class HeldShortcut {
 public:
  HeldShortcut() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    keys_ = {XKeysymToKeycode(display_, XK_Control_L), XKeysymToKeycode(display_, XK_Alt_L),
             XKeysymToKeycode(display_, XK_space)};
  }
  ~HeldShortcut() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  HeldShortcut(const HeldShortcut&) = delete;
  HeldShortcut& operator=(const HeldShortcut&) = delete;

  bool usable() const { return display_ != nullptr; }
  void press() { send(true); }
  // The moment the release went to the X server.
  std::chrono::steady_clock::time_point release() {
    const auto at = std::chrono::steady_clock::now();
    send(false);
    return at;
  }

 private:
  void send(bool down) {
    if (down) {
      for (KeyCode key : keys_) XTestFakeKeyEvent(display_, key, True, CurrentTime);
    } else {
      for (auto key = keys_.rbegin(); key != keys_.rend(); ++key) {
        XTestFakeKeyEvent(display_, *key, False, CurrentTime);
      }
    }
    XSync(display_, False);
  }

  Display* display_;
  std::vector<KeyCode> keys_;
};

}  // namespace murmurpad::bench

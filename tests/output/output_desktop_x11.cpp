#include "output/output_desktop_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace murmurpad::output::testing {

unsigned long clipboard_owner() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
  XCloseDisplay(display);
  return owner;
}

void set_caps_lock(bool locked) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace murmurpad::output::testing

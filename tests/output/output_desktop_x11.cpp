/*
 * Reads and changes the X server's keyboard and clipboard state over connections of its own. The
 * free functions each open the default display, do one thing and close it again; without a display
 * they return 0 or false, or do nothing. Those that change something call XSync before closing, so
 * the server has handled the change by the time they return. The two counters keep one connection
 * for their lifetime: the constructor selects the events, and count() and released() drain the
 * queue into a running result.
 */
#include "output/output_desktop_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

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
  // The first LockMask names the modifier to touch, the second its new state; other modifiers stay
  // as they are.
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
  XSync(display, False);
  XCloseDisplay(display);
}

void swap_letter_keys(char first, char second) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // Both keys are looked up before either is remapped, as afterwards one letter would be on two
  // keys. A second call with the same letters finds them at their new places and swaps them back.
  const KeyCode first_key = XKeysymToKeycode(display, static_cast<KeySym>(first));
  const KeyCode second_key = XKeysymToKeycode(display, static_cast<KeySym>(second));
  const auto map_to = [&](KeyCode key, char letter) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    // An ASCII letter's code is also its keysym. For 'b' this gives b and B, the key's symbols
    // without and with Shift.
    XConvertCase(static_cast<KeySym>(letter), &lower, &upper);
    KeySym symbols[2] = {lower, upper};
    XChangeKeyboardMapping(display, key, 2, symbols, 1);
  };
  map_to(first_key, second);
  map_to(second_key, first);
  XSync(display, False);
  XCloseDisplay(display);
}

void lock_keyboard_group(int group) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(group));
  XSync(display, False);
  XCloseDisplay(display);
}

int spare_keycodes() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  int spare = 0;
  if (XkbDescPtr desc = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd)) {
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
      // The count is groups times levels, so 0 means a key without any group.
      if (XkbKeyNumSyms(desc, code) == 0) ++spare;
    }
    XkbFreeKeyboard(desc, 0, True);
  }
  XCloseDisplay(display);
  return spare;
}

bool keys_down(const std::vector<std::string>& keysyms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  bool down = true;
  for (const std::string& name : keysyms) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
    // The keymap has one bit per keycode: code 37 is bit 5 of byte 4. An unknown name yields
    // keycode 0 and makes the answer false; an empty list is true.
    down = down && code != 0 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1);
  }
  XCloseDisplay(display);
  return down;
}

struct KeymapChangeCounter::Connection {
  Display* display = XOpenDisplay(nullptr);
  int xkb_event = -1;
  int core_keyboard = -1;  // the device id of the core keyboard
};

KeymapChangeCounter::KeymapChangeCounter() : connection_(std::make_unique<Connection>()) {
  Display* display = connection_->display;
  if (display == nullptr) return;
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &connection_->xkb_event, &error, &major, &minor)) {
    constexpr unsigned int kNotices = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, kNotices, kNotices);
    // XkbUseCoreKbd is only an alias, while events carry the real device id, so count() needs it
    // resolved. If that fails, -1 matches no event.
    if (XkbDeviceInfoPtr device = XkbGetDeviceInfo(display, 0, XkbUseCoreKbd, 0, 0)) {
      connection_->core_keyboard = device->device_spec;
      XkbFreeDeviceInfo(device, XkbXI_AllDeviceFeaturesMask, True);
    }
  }
  XSync(display, False);
}

KeymapChangeCounter::~KeymapChangeCounter() {
  if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

int KeymapChangeCounter::count() {
  Display* display = connection_->display;
  if (display == nullptr) return -1;
  // The round trip brings in every notice sent so far; False keeps those already queued.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event{};
    XNextEvent(display, &event);
    // All XKB events share this one type; xkb_type tells them apart.
    if (event.type != connection_->xkb_event) continue;
    const XkbEvent& notice = reinterpret_cast<XkbEvent&>(event);
    if (notice.any.xkb_type != XkbMapNotify && notice.any.xkb_type != XkbNewKeyboardNotify) {
      continue;
    }
    if (static_cast<int>(notice.any.device) == connection_->core_keyboard) ++count_;
  }
  return count_;
}

struct KeyReleaseCounter::Connection {
  Display* display = XOpenDisplay(nullptr);
  int xi_opcode = -1;
};

KeyReleaseCounter::KeyReleaseCounter() : connection_(std::make_unique<Connection>()) {
  Display* display = connection_->display;
  if (display == nullptr) return;
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &connection_->xi_opcode, &event, &error)) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  // Raw events can be selected on a root window only, and arrive there whichever window has the
  // focus.
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
}

KeyReleaseCounter::~KeyReleaseCounter() {
  if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

std::vector<std::string> KeyReleaseCounter::released() {
  Display* display = connection_->display;
  if (display == nullptr) return {"no display"};
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event{};
    XNextEvent(display, &event);
    XGenericEventCookie& cookie = event.xcookie;
    if (event.type != GenericEvent || cookie.extension != connection_->xi_opcode) continue;
    // The payload is fetched separately and must be freed again, also for events that are not
    // counted.
    if (!XGetEventData(display, &cookie)) continue;
    if (cookie.evtype == XI_RawKeyRelease) {
      const auto code = static_cast<KeyCode>(static_cast<const XIRawEvent*>(cookie.data)->detail);
      // Group 0, level 0 names the key the same whatever Shift or the layout group is; a key
      // without a symbol goes by its number.
      const char* name = XKeysymToString(XkbKeycodeToKeysym(display, code, 0, 0));
      const std::string key = name != nullptr ? name : std::to_string(code);
      if (std::ranges::find(released_, key) == released_.end()) released_.push_back(key);
    }
    XFreeEventData(display, &cookie);
  }
  return released_;
}

}  // namespace murmurpad::output::testing

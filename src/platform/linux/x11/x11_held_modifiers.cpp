#include "platform/linux/x11/x11_held_modifiers.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/x11/x11_xtest_keyboard.hpp"

namespace murmurpad::platform::x11 {
namespace {

constexpr int kLockRow = 1;  // the modifier map's row of LockMask

bool is_lock_key(Display* display, KeyCode code) {
  for (int level = 0; level < 2; ++level) {
    switch (XkbKeycodeToKeysym(display, code, 0, level)) {
      case XK_Caps_Lock:
      case XK_Shift_Lock:
      case XK_Num_Lock:
      case XK_Scroll_Lock:
      case XK_ISO_Lock:
      case XK_ISO_Level3_Lock:
      case XK_ISO_Level5_Lock:
      case XK_ISO_Group_Lock:
      case XK_ISO_Next_Group:
      case XK_ISO_Prev_Group:
      case XK_ISO_First_Group:
      case XK_ISO_Last_Group:
        return true;
      default:
        break;
    }
  }
  return false;
}

// The keys of Shift, Control and Mod1 to Mod5 in the server's modifier map, lock keys left out.
std::vector<KeyCode> modifier_keys(Display* display) {
  std::vector<KeyCode> codes;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return codes;
  for (int row = 0; row < 8; ++row) {
    if (row == kLockRow) continue;
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = map->modifiermap[row * map->max_keypermod + k];
      if (code == 0 || is_lock_key(display, code) || std::ranges::find(codes, code) != codes.end())
        continue;
      codes.push_back(code);
    }
  }
  XFreeModifiermap(map);
  return codes;
}

bool is_down(const char (&keys)[32], unsigned code) {
  return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
}

XDevice* open_xtest_keyboard(Display* display) {
  const auto id = xtest_keyboard_id(display);
  return id ? XOpenDevice(display, *id) : nullptr;
}

// The keys down on one device; false when the server did not say.
bool device_keys(Display* display, XDevice* device, char (&keys)[32]) {
  XDeviceState* state = XQueryDeviceState(display, device);
  if (state == nullptr) return false;
  bool read = false;
  auto* entry = reinterpret_cast<char*>(state->data);
  for (int i = 0; i < state->num_classes; ++i) {
    auto* input_class = reinterpret_cast<XInputClass*>(entry);
    if (input_class->c_class == KeyClass) {
      std::memcpy(keys, reinterpret_cast<XKeyState*>(input_class)->keys, sizeof keys);
      read = true;
    }
    entry += input_class->length;
  }
  XFreeDeviceState(state);
  return read;
}

void select_raw_keys(Display* display, bool wanted) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (wanted) {
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
  }
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

}  // namespace

Result<> HeldModifiers::release(Display* display, const SendKey& send) {
  held_.clear();
  sent_ = {};
  seen_ = {};
  // Raw events from here on: the keymap's answer comes after the selection is in place, so no
  // release by the hand falls between the two.
  select_raw_keys(display, true);
  char keys[32] = {};
  XQueryKeymap(display, keys);
  if (!xtest_looked_up_) {
    xtest_keyboard_ = open_xtest_keyboard(display);
    xtest_looked_up_ = true;
  }
  // A key the XTest keyboard holds and the hand let go of on its own keyboard is up for everyone
  // but XTest; without the XTest keyboard's state every modifier key counts as held by it.
  char xtest_keys[32] = {};
  auto* xtest_keyboard = static_cast<XDevice*>(xtest_keyboard_);
  if (xtest_keyboard == nullptr || !device_keys(display, xtest_keyboard, xtest_keys)) {
    std::memset(xtest_keys, 0xff, sizeof xtest_keys);
  }
  active_ = true;
  for (KeyCode code : modifier_keys(display)) {
    if (is_down(keys, code)) held_.push_back(code);
    if (!is_down(keys, code) && !is_down(xtest_keys, code)) continue;
    if (auto released = send(code, false); !released) return released;
  }
  XSync(display, False);
  return {};
}

void HeldModifiers::close(Display* display) {
  if (xtest_keyboard_ != nullptr) XCloseDevice(display, static_cast<XDevice*>(xtest_keyboard_));
  xtest_keyboard_ = nullptr;
}

void HeldModifiers::note_sent(unsigned code, bool press) {
  if (!active_ || code >= sent_.size()) return;
  ++(press ? sent_[code].presses : sent_[code].releases);
}

bool HeldModifiers::take_event(Display* display, XEvent& event) {
  if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) return false;
  const int type = event.xcookie.evtype;
  if (type != XI_RawKeyPress && type != XI_RawKeyRelease) return false;
  if (XGetEventData(display, &event.xcookie)) {
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    const auto code = static_cast<unsigned>(raw->detail);
    if (active_ && code < seen_.size()) {
      ++(type == XI_RawKeyPress ? seen_[code].presses : seen_[code].releases);
    }
    XFreeEventData(display, &event.xcookie);
  }
  return true;
}

void HeldModifiers::restore(Display* display, const SendKey& send) {
  if (!active_) return;
  active_ = false;
  select_raw_keys(display, false);
  char keys[32] = {};
  XQueryKeymap(display, keys);
  for (unsigned code : held_) {
    // The hand's own presses and releases: every raw event that the simulator did not send.
    const int pressed = seen_[code].presses - sent_[code].presses;
    const int released = seen_[code].releases - sent_[code].releases;
    if (pressed < released || is_down(keys, code)) continue;
    (void)send(code, true);
  }
  held_.clear();
  XSync(display, False);
}

}  // namespace murmurpad::platform::x11

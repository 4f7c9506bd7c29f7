/*
 * Answers short questions about held modifiers and Caps Lock, and switches the lock and its
 * indicator, over one X connection whose use a mutex serialises. Lighting the indicator takes it
 * over from the server's automatic control, and switching it off hands it back with the map saved
 * beforehand.
 */
#include "platform/linux/x11/x11_query_connection.hpp"

#include <X11/XKBlib.h>

#include <cstdint>

#include "input/key_listener_keys.hpp"

namespace murmurpad::platform::x11 {
namespace {

// One bit per keycode: code 50 is bit 2 of byte 6.
bool key_down(const char (&keys)[32], std::uint32_t code) {
  return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u;
}

constexpr const char* kNoIndicator = "No CapsLock LED element found on any keyboard";

}  // namespace

Result<std::unique_ptr<X11QueryConnection>> X11QueryConnection::open() {
  auto display = open_display();
  if (!display) return fail(display.error());
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display->get(), &opcode, &event, &error, &major, &minor)) {
    return fail("the X server has no XKB extension");
  }
  return std::unique_ptr<X11QueryConnection>(new X11QueryConnection(std::move(*display)));
}

X11QueryConnection::X11QueryConnection(DisplayPtr display)
    : display_(std::move(display)),
      caps_lock_indicator_(XInternAtom(display_.get(), "Caps Lock", False)) {}

X11QueryConnection::~X11QueryConnection() = default;

// Looks at keys that are down, not at the modifier state, so a locked or latched modifier without
// its key held does not count.
std::optional<PhysicalModifiers> X11QueryConnection::physical_modifiers() {
  namespace code = input::key_code;
  char keys[32] = {};
  {
    std::lock_guard lock(mutex_);
    if (!XQueryKeymap(display_.get(), keys)) return std::nullopt;
  }
  return PhysicalModifiers{
      .shift = key_down(keys, code::kShiftLeft) || key_down(keys, code::kShiftRight),
      .control = key_down(keys, code::kControlLeft) || key_down(keys, code::kControlRight),
      .alt = key_down(keys, code::kAltLeft) || key_down(keys, code::kAltRight),
      .super = key_down(keys, code::kSuperLeft) || key_down(keys, code::kSuperRight),
  };
}

// Only the Lock bit is in the mask, so Num Lock stays. Success means the request was sent, not yet
// carried out.
Result<> X11QueryConnection::clear_caps_lock() {
  std::lock_guard lock(mutex_);
  if (!XkbLockModifiers(display_.get(), XkbUseCoreKbd, LockMask, 0)) {
    return fail("the X server refused to change the lock state");
  }
  XFlush(display_.get());
  return {};
}

// The caller holds mutex_; `map` may be null when only the state matters.
CapsLockIndicator X11QueryConnection::find_caps_lock_indicator_locked(XkbIndicatorMapRec* map) {
  int index = 0;
  Bool state = False, real = False;
  if (!XkbGetNamedIndicator(display_.get(), caps_lock_indicator_, &index, &state, map, &real) ||
      !real) {
    return CapsLockIndicator{};
  }
  return CapsLockIndicator{.found = true, .index = index, .lit = state == True};
}

CapsLockIndicator X11QueryConnection::find_caps_lock_indicator() {
  std::lock_guard lock(mutex_);
  return find_caps_lock_indicator_locked(nullptr);
}

Result<bool> X11QueryConnection::read_caps_lock_led() {
  std::lock_guard lock(mutex_);
  const CapsLockIndicator indicator = find_caps_lock_indicator_locked(nullptr);
  if (!indicator.found) return fail(kNoIndicator);
  return indicator.lit;
}

Result<> X11QueryConnection::set_caps_lock_led(bool on) {
  std::lock_guard lock(mutex_);
  Display* d = display_.get();
  XkbIndicatorMapRec map{};
  if (!find_caps_lock_indicator_locked(&map).found) return fail(kNoIndicator);
  // Kept from the first call on, so a repeated "on" does not save the overriding map as the
  // original.
  if (!saved_map_) saved_map_ = std::make_unique<XkbIndicatorMapRec>(map);
  XkbIndicatorMapRec explicit_map = *saved_map_;
  // Explicit requests are let through and automatic updates shut out, so the keyboard's state
  // cannot change the light while it is held.
  explicit_map.flags =
      static_cast<unsigned char>((explicit_map.flags & ~XkbIM_NoExplicit) | XkbIM_NoAutomatic);
  bool sent =
      XkbSetNamedIndicator(d, caps_lock_indicator_, True, on ? True : False, False, &explicit_map);
  if (!on) {
    // The light went out under the explicit map above; only then does the original map return,
    // without setting a state, since it may refuse explicit changes.
    sent = XkbSetNamedIndicator(d, caps_lock_indicator_, False, False, False, saved_map_.get()) &&
           sent;
    saved_map_.reset();
  }
  XSync(d, False);
  if (!sent) return fail("the X server refused to change the Caps Lock indicator");
  // The request has no reply of its own, so the state is read back.
  if (on && !find_caps_lock_indicator_locked(nullptr).lit) {
    return fail("the Caps Lock indicator did not light");
  }
  return {};
}

}  // namespace murmurpad::platform::x11

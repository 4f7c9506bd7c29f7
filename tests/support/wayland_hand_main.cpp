// The user's hand on a keyboard of a wlroots compositor: a virtual keyboard with the US layout,
// as a real keyboard has it, driven over standard input one line at a time, so a test presses and
// lets go of each key when a condition of its own is met (wtype can only sleep between keys).
// It prints "ready" once the compositor has its keyboard and answers each line, once the
// compositor has handled the key, with "ok" (or "unknown key"):
//
//   press <key>     release <key>     tap <key>
//
// Keys: ctrl, alt, shift, space, a, t, v. Their modifier state is sent with them, as a keyboard's
// is; what is still held when the input ends is let go of.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/linux/wayland/seat_globals.hpp"

namespace {

const std::map<std::string, std::uint32_t> kKeys = {{"ctrl", KEY_LEFTCTRL},
                                                    {"alt", KEY_LEFTALT},
                                                    {"shift", KEY_LEFTSHIFT},
                                                    {"space", KEY_SPACE},
                                                    {"a", KEY_A},
                                                    {"t", KEY_T},
                                                    {"v", KEY_V}};

class Hand {
 public:
  Hand(wl_display* display, zwp_virtual_keyboard_v1* keyboard, xkb_keymap* keymap)
      : display_(display), keyboard_(keyboard), state_(xkb_state_new(keymap)) {}
  ~Hand() { xkb_state_unref(state_); }

  void key(std::uint32_t code, bool pressed) {
    zwp_virtual_keyboard_v1_key(
        keyboard_, ++time_, code,
        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state_, code + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(
        keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    if (pressed) {
      held_.insert(code);
    } else {
      held_.erase(code);
    }
    wl_display_roundtrip(display_);
  }

  void let_go_of_everything() {
    while (!held_.empty()) key(*held_.begin(), false);
  }

 private:
  wl_display* display_;
  zwp_virtual_keyboard_v1* keyboard_;
  xkb_state* state_;
  std::set<std::uint32_t> held_;
  std::uint32_t time_ = 0;
};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot connect to the Wayland display\n");
    return 1;
  }
  murmurpad::platform::wayland::SeatGlobals globals;
  wl_registry* registry = wl_display_get_registry(display);
  murmurpad::platform::wayland::listen_for_seat_globals(registry, globals);
  wl_display_roundtrip(display);
  if (globals.seat == nullptr || globals.manager == nullptr) {
    std::fprintf(stderr, "the compositor offers no seat or no virtual keyboard\n");
    return 1;
  }

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names = {
      .rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("hand-keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return 1;
  std::free(text);

  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  close(fd);
  if (wl_display_roundtrip(display) < 0) return 1;
  std::cout << "ready" << std::endl;

  Hand hand(display, keyboard, keymap);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string action;
    std::string name;
    words >> action >> name;
    const auto key = kKeys.find(name);
    if (key == kKeys.end() || (action != "press" && action != "release" && action != "tap")) {
      std::cout << "unknown key" << std::endl;
      continue;
    }
    if (action != "release") hand.key(key->second, true);
    if (action != "press") hand.key(key->second, false);
    std::cout << "ok" << std::endl;
  }
  hand.let_go_of_everything();

  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  wl_display_disconnect(display);
  return 0;
}

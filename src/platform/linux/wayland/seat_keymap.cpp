/*
 * Fetches the seat's keymap as text over a short-lived connection and compiles it to collect the
 * keysyms it can type. The work is a chain of events: the registry gives the seat, the seat's
 * capabilities give the keyboard, and the keyboard gives the keymap, with Probe carrying the
 * results between handlers. keymap_text() drives this with three round trips and closes the
 * connection before it reports. read_seat_keymap() then needs only the text and libxkbcommon.
 */
#include "platform/linux/wayland/seat_keymap.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::platform::wayland {
namespace {

// Filled in by the handlers during the round trips; a field still empty afterwards shows how far
// the chain got.
struct Probe {
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  bool capabilities_known = false;
  std::optional<std::string> keymap;
};

void on_probe_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t /*version*/) {
  auto* probe = static_cast<Probe*>(data);
  if (std::string_view(interface) == wl_seat_interface.name && probe->seat == nullptr) {
    probe->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}
void on_probe_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kProbeRegistryListener = {on_probe_global, on_probe_global_remove};

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  auto* probe = static_cast<Probe*>(data);
  // Other formats are ignored, and a size of zero cannot be mapped. The keymap then stays unset,
  // but the descriptor is closed all the same because it belongs to us.
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    // The text is copied out before the mapping ends, and strnlen keeps the copy within `size`
    // even when no NUL byte is found.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      // The text ends with its NUL byte.
      probe->keymap = std::string(static_cast<const char*>(mapped),
                                  strnlen(static_cast<const char*>(mapped), size));
      ::munmap(mapped, size);
    }
  }
  ::close(fd);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {}
// The empty last entry is the key repeat event, which exists from version 4 on; the seat, and with
// it the keyboard, is bound at version 1.
constexpr wl_keyboard_listener kKeyboardListener = {on_keymap, on_enter,     on_leave,
                                                    on_key,    on_modifiers, nullptr};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* probe = static_cast<Probe*>(data);
  probe->capabilities_known = true;
  // Capabilities can be sent again, so the keyboard is made only once. Its listener is added at
  // once, ahead of the keymap event.
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && probe->keyboard == nullptr) {
    probe->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(probe->keyboard, &kKeyboardListener, probe);
  }
}
void on_name(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener kSeatListener = {on_capabilities, on_name};

// Every keysym a key of the first layout types.
std::set<std::uint32_t> keysyms_of(xkb_keymap* keymap) {
  std::set<std::uint32_t> keysyms;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
    // Layout 0 only. A key may have several levels, such as "a" at level 0 and "A" at level 1, and
    // a key without symbols has none.
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      // One level can give several keysyms. The array belongs to the keymap, so the values are
      // copied into the set.
      const int count = xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms);
      for (int i = 0; i < count; ++i) keysyms.insert(syms[i]);
    }
  }
  return keysyms;
}

Result<std::string> keymap_text() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Checked first because wl_display_connect(nullptr) would otherwise fall back to a default
  // display name.
  if (name == nullptr || *name == '\0') return fail("No Wayland display (WAYLAND_DISPLAY)");
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return fail("Cannot connect to the Wayland display " + std::string(name) + ": " +
                std::strerror(errno));
  }
  Probe probe;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kProbeRegistryListener, &probe);
  bool broken = wl_display_roundtrip(display) < 0;
  if (!broken && probe.seat != nullptr) {
    wl_seat_add_listener(probe.seat, &kSeatListener, &probe);
    // The capabilities come with the bind, the keymap with the keyboard.
    broken = wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0;
  }
  // Noted before the cleanup, so that the connection is closed on every path below and only then
  // is the failure chosen.
  const bool seat = probe.seat != nullptr;
  const bool keyboard = probe.keyboard != nullptr;
  if (probe.keyboard != nullptr) wl_keyboard_destroy(probe.keyboard);
  if (probe.seat != nullptr) wl_seat_destroy(probe.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  // The earliest cause is told first: without a seat there is no keyboard either, and without a
  // keyboard no keymap.
  if (broken) return fail("The Wayland connection broke");
  if (!seat) return fail("The compositor offers no seat");
  if (!keyboard) return fail(kSeatWithoutKeyboard);
  if (!probe.keymap) return fail("The compositor sent no keymap");
  return std::move(*probe.keymap);
}

}  // namespace

Result<SeatKeymap> read_seat_keymap() {
  Result<std::string> text = keymap_text();
  if (!text) return fail(text.error());
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return fail("Cannot create an XKB context");
  xkb_keymap* keymap = xkb_keymap_new_from_string(context, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  // The keymap holds its own reference to the context, so ours can go before the result is
  // checked.
  xkb_context_unref(context);
  if (keymap == nullptr) return fail("The compositor's keymap does not compile");
  // The set holds plain numbers, so it stays valid after the keymap is released.
  SeatKeymap seat(keysyms_of(keymap));
  xkb_keymap_unref(keymap);
  return seat;
}

}  // namespace murmurpad::platform::wayland

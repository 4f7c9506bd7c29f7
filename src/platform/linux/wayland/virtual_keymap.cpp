/*
 * Keeps a list of keysyms whose positions are their key codes, and writes it out as an XKB keymap.
 * Index 0 is key code 1 and XKB keycode 9, and the lookup, the adding and the text all rest on
 * that numbering. The list grows at its end, so existing codes hold until it is full and starts
 * over; the text has to be generated again after each change.
 */
#include "platform/linux/wayland/virtual_keymap.hpp"

#include <fmt/format.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace murmurpad::platform::wayland {
namespace {

// XKB keycodes are evdev codes plus 8; X clients take keycodes up to 255.
constexpr std::uint32_t kEvdevOffset = 8;
constexpr std::uint32_t kLastKeycode = 255;
// 255 - 8 = 247 keys: key code 247 is keycode 255, the last one allowed.
constexpr std::size_t kKeyCapacity = kLastKeycode - kEvdevOffset;

// text() looks up Shift and Control without checking the result, so both must stay in this list.
constexpr std::uint32_t kFirstKeys[] = {XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Return,
                                        XKB_KEY_Tab,     XKB_KEY_BackSpace, XKB_KEY_Escape};

bool lowercase_letter(std::uint32_t keysym) {
  return keysym >= XKB_KEY_a && keysym <= XKB_KEY_z;
}

// Falls back to the number in hexadecimal, such as 0x1234, when xkbcommon gives no name.
std::string keysym_name(std::uint32_t keysym) {
  char name[64];
  const int length = xkb_keysym_get_name(keysym, name, sizeof name);
  return length > 0 ? std::string(name) : fmt::format("0x{:x}", keysym);
}

}  // namespace

VirtualKeymap::VirtualKeymap() {
  start_over();
}

void VirtualKeymap::start_over() {
  keysyms_.assign(std::begin(kFirstKeys), std::end(kFirstKeys));
  // 95 characters follow the 6 first keys, 101 in all. The letter a is at index 6 + (0x61 - 0x20)
  // = 71, so its key code is 72 and its keycode 80.
  for (std::uint32_t keysym = XKB_KEY_space; keysym <= XKB_KEY_asciitilde; ++keysym) {
    keysyms_.push_back(keysym);
  }
  first_grown_ = keysyms_.size();
}

std::optional<std::uint32_t> VirtualKeymap::key_of(std::uint32_t keysym) const {
  auto found = std::find(keysyms_.begin(), keysyms_.end(), keysym);
  if (found == keysyms_.end()) return std::nullopt;
  return static_cast<std::uint32_t>(found - keysyms_.begin()) + 1;
}

std::uint32_t VirtualKeymap::add(std::uint32_t keysym) {
  if (auto key = key_of(keysym)) return *key;
  // Reached only for a keysym not in the list. With 247 in use the grown ones are dropped, and the
  // new one gets key code 102.
  if (keysyms_.size() >= kKeyCapacity) start_over();
  keysyms_.push_back(keysym);
  return static_cast<std::uint32_t>(keysyms_.size());
}

std::string VirtualKeymap::text() const {
  std::string keycodes;
  std::string symbols;
  for (std::size_t index = 0; index < keysyms_.size(); ++index) {
    const std::uint32_t keycode = static_cast<std::uint32_t>(index) + 1 + kEvdevOffset;
    const std::uint32_t keysym = keysyms_[index];
    keycodes += fmt::format("    <K{}> = {};\n", keycode, keycode);
    if (lowercase_letter(keysym)) {
      // For v (0x76) the second level is 0x76 - 0x61 + 0x41 = 0x56, V. V also keeps a one-level
      // key of its own, which is the one key_of() finds.
      symbols += fmt::format("    key <K{}> {{ [ {}, {} ] }};\n", keycode, keysym_name(keysym),
                             keysym_name(keysym - XKB_KEY_a + XKB_KEY_A));
    } else {
      symbols += fmt::format("    key <K{}> {{ [ {} ] }};\n", keycode, keysym_name(keysym));
    }
  }
  const std::uint32_t shift = *key_of(XKB_KEY_Shift_L) + kEvdevOffset;
  const std::uint32_t control = *key_of(XKB_KEY_Control_L) + kEvdevOffset;
  return fmt::format(
      "xkb_keymap {{\n"
      "  xkb_keycodes \"murmurpad\" {{\n"
      "    minimum = {};\n"
      "    maximum = {};\n"
      "{}"
      "  }};\n"
      "  xkb_types \"murmurpad\" {{ include \"complete\" }};\n"
      "  xkb_compatibility \"murmurpad\" {{ include \"complete\" }};\n"
      "  xkb_symbols \"murmurpad\" {{\n"
      "{}"
      "    modifier_map Shift {{ <K{}> }};\n"
      "    modifier_map Control {{ <K{}> }};\n"
      "  }};\n"
      "}};\n",
      kEvdevOffset, kLastKeycode, keycodes, symbols, shift, control);
}

}  // namespace murmurpad::platform::wayland

// The key listener's own keys and the physical keys they come from.
//
// Physical keys are the key codes of the X server with evdev key codes (every current X server
// and XWayland): the kernel's scan code + 8. They name keys, not symbols, so a layout that turns
// Right Alt into AltGr (ISO_Level3_Shift) still reports Right Alt as key 108. The Fn key never
// reaches the X server: the keyboard handles it itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::input {

namespace key_code {
inline constexpr std::uint32_t kEscape = 9;
inline constexpr std::uint32_t kTab = 23;
inline constexpr std::uint32_t kReturn = 36;
inline constexpr std::uint32_t kControlLeft = 37;
inline constexpr std::uint32_t kShiftLeft = 50;
inline constexpr std::uint32_t kShiftRight = 62;
inline constexpr std::uint32_t kNumpadMultiply = 63;
inline constexpr std::uint32_t kAltLeft = 64;
inline constexpr std::uint32_t kSpace = 65;
inline constexpr std::uint32_t kCapsLock = 66;
inline constexpr std::uint32_t kNumpad7 = 79;
inline constexpr std::uint32_t kNumpad8 = 80;
inline constexpr std::uint32_t kNumpad9 = 81;
inline constexpr std::uint32_t kNumpadSubtract = 82;
inline constexpr std::uint32_t kNumpad4 = 83;
inline constexpr std::uint32_t kNumpad5 = 84;
inline constexpr std::uint32_t kNumpad6 = 85;
inline constexpr std::uint32_t kNumpadAdd = 86;
inline constexpr std::uint32_t kNumpad1 = 87;
inline constexpr std::uint32_t kNumpad2 = 88;
inline constexpr std::uint32_t kNumpad3 = 89;
inline constexpr std::uint32_t kNumpad0 = 90;
inline constexpr std::uint32_t kNumpadEnter = 104;
inline constexpr std::uint32_t kControlRight = 105;
inline constexpr std::uint32_t kNumpadDivide = 106;
inline constexpr std::uint32_t kAltRight = 108;
inline constexpr std::uint32_t kSuperLeft = 133;
inline constexpr std::uint32_t kSuperRight = 134;
}  // namespace key_code

// The order matters: the first eight values come in left/right pairs of one modifier group
// (group = value / 2, the right key is the odd value).
enum class ListenerKey : std::uint8_t {
  AltLeft,
  AltRight,
  MetaLeft,
  MetaRight,
  ControlLeft,
  ControlRight,
  ShiftLeft,
  ShiftRight,
  CapsLock,
  Tab,
  Space,
  Fn,
  Escape,
  Numpad0,
  Numpad1,
  Numpad2,
  Numpad3,
  Numpad4,
  Numpad5,
  Numpad6,
  Numpad7,
  Numpad8,
  Numpad9,
  NumpadEnter,
  Return,
  NumpadAdd,
  NumpadSubtract,
  NumpadMultiply,
  NumpadDivide,
  Unknown,  // never produced by the mapping
};

// "AltLeft", "Numpad7", ...
std::string_view listener_key_name(ListenerKey key);

// The listener key of a physical key; none for letters, main-block digits, function keys, arrows
// and every other key.
std::optional<ListenerKey> map_listener_key(std::uint32_t key_code);

// The facility's name of a key for log lines: its symbol on the US layout ("Alt_R") for the keys
// the listener logs (modifiers and Caps Lock), else "keycode <n>".
std::string key_code_name(std::uint32_t key_code);

inline bool is_modifier_key(ListenerKey key) {
  return key <= ListenerKey::ShiftRight;
}

}  // namespace murmurpad::input

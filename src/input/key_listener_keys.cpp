/*
 * Translates X key codes into listener keys and supplies the two names used in log lines. An
 * event's code goes through `map_listener_key` first; a code without a listener key ends there,
 * and the others are known by their ListenerKey. `key_code_name` works on the raw code instead, so
 * a log line can show the physical key beside its mapping.
 */
#include "input/key_listener_keys.hpp"

#include <array>
#include <string>

namespace murmurpad::input {

std::string_view listener_key_name(ListenerKey key) {
  // Must follow the order of ListenerKey, whose value is the index: Numpad7 has value 20 and finds
  // the 21st entry. A key added to the enum needs its name at the same position and a larger array
  // size; otherwise the names after it shift or the index runs past the end.
  static constexpr std::array<std::string_view, 30> kNames = {
      "AltLeft",      "AltRight",     "MetaLeft",       "MetaRight",
      "ControlLeft",  "ControlRight", "ShiftLeft",      "ShiftRight",
      "CapsLock",     "Tab",          "Space",          "Fn",
      "Escape",       "Numpad0",      "Numpad1",        "Numpad2",
      "Numpad3",      "Numpad4",      "Numpad5",        "Numpad6",
      "Numpad7",      "Numpad8",      "Numpad9",        "NumpadEnter",
      "Return",       "NumpadAdd",    "NumpadSubtract", "NumpadMultiply",
      "NumpadDivide", "Unknown"};
  return kNames[static_cast<std::size_t>(key)];
}

std::optional<ListenerKey> map_listener_key(std::uint32_t code) {
  using K = ListenerKey;
  switch (code) {
    case key_code::kAltLeft:
      return K::AltLeft;
    case key_code::kAltRight:
      return K::AltRight;
    // The Super keys become the Meta pair, so code 133 is logged as "Super_L" with the mapping
    // "MetaLeft".
    case key_code::kSuperLeft:
      return K::MetaLeft;
    case key_code::kSuperRight:
      return K::MetaRight;
    case key_code::kControlLeft:
      return K::ControlLeft;
    case key_code::kControlRight:
      return K::ControlRight;
    case key_code::kShiftLeft:
      return K::ShiftLeft;
    case key_code::kShiftRight:
      return K::ShiftRight;
    case key_code::kCapsLock:
      return K::CapsLock;
    case key_code::kTab:
      return K::Tab;
    case key_code::kSpace:
      return K::Space;
    case key_code::kEscape:
      return K::Escape;
    case key_code::kNumpad0:
      return K::Numpad0;
    case key_code::kNumpad1:
      return K::Numpad1;
    case key_code::kNumpad2:
      return K::Numpad2;
    case key_code::kNumpad3:
      return K::Numpad3;
    case key_code::kNumpad4:
      return K::Numpad4;
    case key_code::kNumpad5:
      return K::Numpad5;
    case key_code::kNumpad6:
      return K::Numpad6;
    case key_code::kNumpad7:
      return K::Numpad7;
    case key_code::kNumpad8:
      return K::Numpad8;
    case key_code::kNumpad9:
      return K::Numpad9;
    // Kept apart from Return, so the input rules can tell the two Enter keys from each other.
    case key_code::kNumpadEnter:
      return K::NumpadEnter;
    case key_code::kReturn:
      return K::Return;
    case key_code::kNumpadAdd:
      return K::NumpadAdd;
    case key_code::kNumpadSubtract:
      return K::NumpadSubtract;
    case key_code::kNumpadMultiply:
      return K::NumpadMultiply;
    case key_code::kNumpadDivide:
      return K::NumpadDivide;
    // A code not listed, such as 38, gives none, and `on_listener_event` drops the event.
    default:
      return std::nullopt;
  }
}

std::string key_code_name(std::uint32_t code) {
  switch (code) {
    case key_code::kAltLeft:
      return "Alt_L";
    case key_code::kAltRight:
      return "Alt_R";
    case key_code::kSuperLeft:
      return "Super_L";
    case key_code::kSuperRight:
      return "Super_R";
    case key_code::kControlLeft:
      return "Control_L";
    case key_code::kControlRight:
      return "Control_R";
    case key_code::kShiftLeft:
      return "Shift_L";
    case key_code::kShiftRight:
      return "Shift_R";
    case key_code::kCapsLock:
      return "Caps_Lock";
    default:
      // Also reached by mapped keys without a name above: Tab gives "keycode 23".
      return "keycode " + std::to_string(code);
  }
}

}  // namespace murmurpad::input

/*
 * Parses a shortcut text in one pass from left to right. parse_shortcut_text() cuts it at each
 * "+", normalizes the part with lower_trimmed(), tries it as a modifier and then as a key through
 * key_symbol(). Modifiers gather in a mask, while the single key becomes a keysym. The first part
 * that does not fit ends the parse with an error that names the reason.
 */
#include "platform/linux/x11/x11_shortcut_text.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <string>
#include <utility>

namespace murmurpad::platform::x11 {
namespace {

// Strips spaces only, not tabs, and folds just ASCII letters, so the result does not depend on the
// locale.
std::string lower_trimmed(std::string_view part) {
  while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  std::string lower(part);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Expects a part from lower_trimmed(). Alt answers Mod1Mask and Super Mod4Mask, the modifiers
// these keys conventionally have in X keymaps.
std::optional<unsigned> modifier_mask(const std::string& part) {
  if (part == "shift") return ShiftMask;
  if (part == "control" || part == "ctrl" || part == "commandorcontrol" || part == "cmdorctrl") {
    return ControlMask;
  }
  if (part == "alt" || part == "option" || part == "opt") return Mod1Mask;
  if (part == "super" || part == "command" || part == "cmd" || part == "meta" || part == "win") {
    return Mod4Mask;
  }
  return std::nullopt;
}

// Names are in lower case because they are compared with normalized parts. There is no entry for
// the "+" character, which the parser always takes as a separator.
constexpr std::array<std::pair<std::string_view, KeySym>, 56> kNamedKeys = {{
    {"space", XK_space},
    {"tab", XK_Tab},
    {"enter", XK_Return},
    {"return", XK_Return},
    {"escape", XK_Escape},
    {"esc", XK_Escape},
    {"backspace", XK_BackSpace},
    {"delete", XK_Delete},
    {"del", XK_Delete},
    {"insert", XK_Insert},
    {"home", XK_Home},
    {"end", XK_End},
    {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down},
    {"up", XK_Up},
    {"arrowup", XK_Up},
    {"down", XK_Down},
    {"arrowdown", XK_Down},
    {"left", XK_Left},
    {"arrowleft", XK_Left},
    {"right", XK_Right},
    {"arrowright", XK_Right},
    {"capslock", XK_Caps_Lock},
    {"numlock", XK_Num_Lock},
    {"scrolllock", XK_Scroll_Lock},
    {"pause", XK_Pause},
    {"printscreen", XK_Print},
    {"comma", XK_comma},
    {",", XK_comma},
    {"period", XK_period},
    {".", XK_period},
    {"slash", XK_slash},
    {"/", XK_slash},
    {"semicolon", XK_semicolon},
    {";", XK_semicolon},
    {"quote", XK_apostrophe},
    {"'", XK_apostrophe},
    {"bracketleft", XK_bracketleft},
    {"[", XK_bracketleft},
    {"bracketright", XK_bracketright},
    {"]", XK_bracketright},
    {"backslash", XK_backslash},
    {"\\", XK_backslash},
    {"minus", XK_minus},
    {"-", XK_minus},
    {"equal", XK_equal},
    {"=", XK_equal},
    {"backquote", XK_grave},
    {"`", XK_grave},
    {"numpadadd", XK_KP_Add},
    {"numpadsubtract", XK_KP_Subtract},
    {"numpadmultiply", XK_KP_Multiply},
    {"numpaddivide", XK_KP_Divide},
    {"numpaddecimal", XK_KP_Decimal},
    {"numpadenter", XK_KP_Enter},
    {"numpadequal", XK_KP_Equal},
}};

// "7" of "f7" when the rest of `part` after `prefix` is a number from 1 to `max` (0 to `max` when
// `from_zero`).
std::optional<unsigned> numbered(const std::string& part, std::string_view prefix, unsigned max,
                                 bool from_zero) {
  // At least one and at most two characters may follow the prefix, which also keeps `n` far from
  // overflowing.
  if (!part.starts_with(prefix) || part.size() == prefix.size() ||
      part.size() > prefix.size() + 2) {
    return std::nullopt;
  }
  unsigned n = 0;
  for (char c : std::string_view(part).substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // Refuses a leading zero in two-digit numbers: "f07" is no key, while "f7" is.
  if (part.size() == prefix.size() + 2 && part[prefix.size()] == '0') return std::nullopt;
  if (n > max || (!from_zero && n == 0)) return std::nullopt;
  return n;
}

// Single letters and digits go first, so "f" is the letter and "f5" reaches the function keys.
// Letters give the lower-case keysym: "c" and "keyc" both become XK_a + 2, which is XK_c.
std::optional<KeySym> key_symbol(const std::string& part) {
  if (part.size() == 1 && part[0] >= 'a' && part[0] <= 'z') return XK_a + (part[0] - 'a');
  if (part.size() == 1 && part[0] >= '0' && part[0] <= '9') return XK_0 + (part[0] - '0');
  if (part.size() == 4 && part.starts_with("key") && part[3] >= 'a' && part[3] <= 'z') {
    return XK_a + (part[3] - 'a');
  }
  if (auto digit = numbered(part, "digit", 9, true); digit && part.size() == 6)
    return XK_0 + *digit;
  // F-key keysyms are consecutive: "f12" gives XK_F1 + 11.
  if (auto f = numbered(part, "f", 24, false)) return XK_F1 + (*f - 1);
  if (auto pad = numbered(part, "numpad", 9, true); pad && part.size() == 7) return XK_KP_0 + *pad;
  // Names such as "numpadadd" get this far because numbered() refuses a suffix that is too long or
  // not made of digits.
  for (const auto& [name, symbol] : kNamedKeys) {
    if (part == name) return symbol;
  }
  return std::nullopt;
}

}  // namespace

Result<ShortcutGrab> parse_shortcut_text(std::string_view text) {
  ShortcutGrab grab;
  bool have_key = false;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing "+" yields one more, empty part: for "a+",
  // `start` becomes 2, equal to the size, and the text is refused. An empty text fails the same
  // way.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view written = text.substr(start, end - start);
    std::string part = lower_trimmed(written);
    start = end + 1;
    if (part.empty()) return fail("empty part in the shortcut");
    // The key comes last: "Tab+Option" is refused, not read as Option+Tab.
    if (have_key) return fail("'" + part + "' follows the main key; modifiers come first");
    if (auto mask = modifier_mask(part)) {
      // Repeating a modifier changes nothing, as its bit is already set.
      grab.modifiers |= *mask;
      continue;
    }
    auto symbol = key_symbol(part);
    if (!symbol) return fail("unknown key '" + part + "'");
    grab.keysym = *symbol;
    have_key = true;
  }
  // Reached with modifiers alone, as in "Ctrl+Shift".
  if (!have_key) return fail("no main key in the shortcut");
  return grab;
}

}  // namespace murmurpad::platform::x11

// Shortcut texts as the global-shortcut plug-in reads them: "Mod+…+Key", parts separated by "+",
// case and surrounding spaces ignored. Modifiers: Shift; Control (Ctrl, CommandOrControl,
// CmdOrCtrl); Alt (Option, Opt); Super (Command, Cmd, Meta, Win). Exactly one key: a letter or
// KeyA…KeyZ, a digit or Digit0…Digit9, F1…F24, Numpad0…Numpad9 and the numpad operators, a named
// key (Space, Tab, Enter, Escape, arrows, …) or a punctuation key by character or name.
#pragma once

#include <optional>
#include <string_view>

#include "platform/linux/x11/x11_grab_thread.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::x11 {

// Fails with the reason for a text without a key, with an empty part, with a part after the key,
// or with a part that is neither a modifier nor a key.
Result<ShortcutGrab> parse_shortcut_text(std::string_view text);

}  // namespace murmurpad::platform::x11

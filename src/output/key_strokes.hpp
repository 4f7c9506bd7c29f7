// The paste and copy key combinations, sent to the focused application through the keyboard
// simulator, with the modifiers the user still holds taken out meanwhile (a held Super would turn
// Ctrl+V into our own paste-previous shortcut): Ctrl+V or Ctrl+C. A terminal (paste_keys.hpp) gets
// Ctrl+Shift+V and Ctrl+Shift+C instead: a bare Ctrl+C would interrupt the program running in it.
//
// Each waits at most 900 ms for the X server; a combination still pending then may yet arrive,
// so the caller treats the time-out (kind timed_out) as a success.
#pragma once

#include <string_view>

#include "output/paste_keys.hpp"
#include "runtime/result.hpp"

namespace murmurpad::output {

inline constexpr std::string_view kPasteFailed = "执行粘贴脚本失败";
inline constexpr std::string_view kPasteTimedOut = "执行粘贴脚本超时";
inline constexpr std::string_view kCopyFailed = "执行复制脚本失败";
inline constexpr std::string_view kCopyTimedOut = "执行复制脚本超时";

// The keys of paste_keys_of_focus().
KindResult<> send_paste_keystroke();
// Ctrl+V for control_v, Ctrl+Shift+V otherwise.
KindResult<> send_paste_keystroke(PasteKeys keys);
KindResult<> send_copy_keystroke();

}  // namespace murmurpad::output

// The keyboard simulator of a GNOME or KDE Plasma session: keys and text through the desktop
// portal's RemoteDesktop keyboard. One session serves the process, started at the first use (the
// desktop asks the user then, or restores the consent it kept) and started again when the desktop
// ended it. A character the compositor's keymap lacks would be dropped by the compositor: a text
// with one is refused before any of it goes out, so that it stays whole for pasting.
#pragma once

#include <memory>

#include "input/keyboard_simulator.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::portal {

// Whether the session's portal offers RemoteDesktop: nothing, or why not.
Result<> remote_desktop_offered();

Result<std::unique_ptr<input::KeyboardSimulator>> create_portal_keyboard_simulator();

// Opens the session on a thread of its own now, so that the desktop asks its question at start
// rather than when the first text is ready: typing right after the dialog closes would race the
// keyboard focus on its way back to the user's window. A refusal leaves the question to the first
// text.
void open_remote_desktop_session_soon();

}  // namespace murmurpad::platform::portal

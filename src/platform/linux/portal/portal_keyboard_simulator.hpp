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

}  // namespace murmurpad::platform::portal

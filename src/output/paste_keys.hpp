// Which keys paste the clipboard into the focused window. Terminals read Ctrl+V as the control
// character ^V, so they get Ctrl+Shift+V; xterm and the rxvt family paste only the primary
// selection, with no key for the clipboard at all, so a text for them is typed instead.
#pragma once

#include <string_view>

namespace murmurpad::output {

enum class PasteKeys {
  control_v,
  control_shift_v,
  none,  // the window has no key that pastes the clipboard
};

// A terminal is known by its accessible role ("terminal", as VTE terminals report it) or, for the
// many terminals that are not on the accessibility bus, by the front window's class (WM_CLASS):
// one that pastes by no key, or one whose desktop entry (by desktop id or StartupWMClass) is in the
// category TerminalEmulator.
PasteKeys paste_keys_of_focus();

// The keys for a front window of class `window_class` that is not known as a terminal by its
// role.
PasteKeys paste_keys_of_window_class(std::string_view window_class);

}  // namespace murmurpad::output

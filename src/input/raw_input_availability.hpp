// Whether the triggers that need raw input devices (Caps Lock, a lone modifier, mouse buttons) can
// be seen in this session: the platform says once at start-up when they cannot, and why. In a
// Wayland session the compositor shows the keyboard and the mouse only to the focused window, so
// no listener of ours sees them there.
#pragma once

#include <optional>
#include <string>

namespace murmurpad::input {

// Set once by the platform's input hooks; later calls change nothing.
void set_raw_input_unavailable(std::string reason);
// The reason the raw input triggers cannot be seen; none where they can.
std::optional<std::string> raw_input_unavailable_reason();

}  // namespace murmurpad::input

// The window plug-in's operations for the pages ("plugin:window|close",
// "plugin:window|is_maximized",
// ...). Each acts on the window named by the argument `label`, or on the calling window when there
// is none, and runs on the main thread. Sizes and positions are answered in physical pixels, as
// {"width", "height"} and {"x", "y"}; the scale factor is a number.
#pragma once

namespace murmurpad::host {

// Registers every window operation that the windows' grant allows and this platform can do.
void register_window_operations();

}  // namespace murmurpad::host

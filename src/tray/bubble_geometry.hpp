// What the bubble window's geometry reads give on the main thread: the pointer over the window
// for the hover tracker, and the diagnostics written after a move, a show and a reset (where the
// window stands in physical pixels, and on which monitor).
#pragma once

#include <optional>
#include <string_view>

#include "tray/bubble_visibility.hpp"

namespace murmurpad::tray {

// Main thread. The pointer from the seat and the window's frame, in logical points; none when the
// window is missing.
std::optional<PointerGeometry> read_pointer_geometry();

// Main thread. "🧮 [Bubble-Release] <tag>: outer=(x,y)px | monitor='…' pos=…" to the log
// file.
void log_bubble_geometry(std::string_view tag);
// Main thread. Warns when the window's position or monitor cannot be read after a move.
void log_bubble_monitor_after_move(std::string_view tag);

}  // namespace murmurpad::tray

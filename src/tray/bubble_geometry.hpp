// The diagnostics of the bubble window's geometry written after a move, a show and a reset (where
// the window stands in physical pixels, and on which monitor).
#pragma once

#include <string_view>

namespace murmurpad::tray {

// Main thread. "🧮 [Bubble-Release] <tag>: outer=(x,y)px | monitor='…' pos=…" to the log
// file.
void log_bubble_geometry(std::string_view tag);
// Main thread. Warns when the window's position or monitor cannot be read after a move.
void log_bubble_monitor_after_move(std::string_view tag);

}  // namespace murmurpad::tray

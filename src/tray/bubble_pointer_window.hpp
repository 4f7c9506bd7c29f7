// The pointer over the bubble window for the hover tracker, read off the main thread: the tracker
// follows the pointer on an X connection of its own, so that the main thread's AT-SPI calls and
// window reads never wait behind its round trips.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "tray/bubble_visibility.hpp"

namespace murmurpad::tray {

// Main thread: the bubble's window (realized) is the one to follow, at its current scale.
void track_pointer_window(GtkWidget* window);
// Main thread: the window is gone (unrealized).
void forget_pointer_window();

// Any thread. The pointer and the window's frame in logical points; none without a window.
std::optional<PointerGeometry> read_pointer_over_window();

}  // namespace murmurpad::tray

// xdotool on the test's display (DISPLAY of the desktop session), failing the test when it fails.
#pragma once

#include <string>
#include <vector>

namespace murmurpad::testing {

void xdotool(const std::vector<std::string>& arguments);

// Whether a window titled exactly `title` is on the display.
bool window_shown(const std::string& title);

// Types `path` into the location field of the GTK file dialog titled `title` and accepts it. The
// field completes the name as it is typed, and on a loaded machine the Return can land before it
// caught up and leave the dialog open: then the path is typed again, up to three times.
void choose_in_file_dialog(const std::string& title, const std::string& path);

// Presses the first button at (from_x, from_y), moves the pointer in small steps to (to_x, to_y)
// and releases it there, as a user drags an item from one window onto another.
void drag_with_pointer(int from_x, int from_y, int to_x, int to_y);

}  // namespace murmurpad::testing

// xdotool on the test's display (DISPLAY of the desktop session), failing the test when it fails.
#pragma once

#include <string>
#include <vector>

namespace murmurpad::testing {

void xdotool(const std::vector<std::string>& arguments);

// Presses the first button at (from_x, from_y), moves the pointer in small steps to (to_x, to_y)
// and releases it there, as a user drags an item from one window onto another.
void drag_with_pointer(int from_x, int from_y, int to_x, int to_y);

}  // namespace murmurpad::testing

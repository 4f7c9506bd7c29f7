// xdotool on the test's display (DISPLAY of the desktop session), failing the test when it fails.
#pragma once

#include <string>
#include <vector>

namespace murmurpad::testing {

void xdotool(const std::vector<std::string>& arguments);

}  // namespace murmurpad::testing

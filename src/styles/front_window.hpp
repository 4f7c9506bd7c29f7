// The front window as the matcher sees it, read from the window manager and the focused element.
#pragma once

#include "runtime/result.hpp"
#include "styles/style_matcher.hpp"

namespace murmurpad::styles {

// Blocks on X and accessibility round-trips; call it where blocking is allowed. Fails with
// "Failed to get active window" when no window of the active process qualifies.
Result<FrontWindow> probe_front_window();

}  // namespace murmurpad::styles

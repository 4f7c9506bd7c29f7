// The bubble's debug command on the application's GTK window (bubble_debug.hpp).
#pragma once

#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::system {

// Main thread: shows the window labelled "bubble" by the plainest means, keeps it above and out
// of the minimised state, and answers the report of its state from before.
Result<std::string> show_bubble_for_debug(const log::SpanRef& span);

}  // namespace murmurpad::system

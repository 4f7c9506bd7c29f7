// The front-end commands of the bubble and the tray: the bubble page's log line, its window
// size, content bounds, visibility, click-through and placement, the live text and level it
// shows, the state a freshly loaded page reads back, and the paste of the last result.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::tray {

// Whether a bubble log line also goes to the console: the first one, then at most one in 250 ms.
class BubbleLogThrottle {
 public:
  bool admit(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// Writes the bubble page's message to the log file, and to the console at most every 250 ms.
void bubble_log(const std::string& message, const log::SpanRef& span = nullptr);

// Moves the bubble back to its default placement, in a "reset_bubble_position" span of its own:
// on the front end's request and after the screen layout changed.
Result<> reset_bubble_to_default_placement();

// `state` holds the last result text that a freshly loaded bubble page reads back. The pending
// output's commands and the tray host's status come with the bubble's.
void register_bubble_commands(core::AppState state);

}  // namespace murmurpad::tray

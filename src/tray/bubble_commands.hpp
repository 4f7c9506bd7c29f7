// The front-end commands of the bubble and the tray: the bubble page's log line, the bubble's
// placement reset and the paste of the last result.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace murmurpad::tray {

// Whether a bubble log line also goes to the console: the first one, then at most one in 250 ms.
class BubbleLogThrottle {
 public:
  bool admit(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

void bubble_log(const std::string& message);

void register_bubble_commands();

}  // namespace murmurpad::tray

#include "support/xdotool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "os/process.hpp"

namespace murmurpad::testing {

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  os::ProcessOptions options;
  options.timeout = std::chrono::seconds(10);
  auto result = os::run_process(argv, options);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->success()) << result->stderr_data;
}

void drag_with_pointer(int from_x, int from_y, int to_x, int to_y) {
  xdotool({"mousemove", std::to_string(from_x), std::to_string(from_y)});
  xdotool({"mousedown", "1"});
  // Past the drag threshold first, then on towards the target: drag sources start a drag only
  // after the pointer moved with the button held, and targets see the steps as drag motion.
  constexpr int kSteps = 12;
  for (int step = 1; step <= kSteps; ++step) {
    const int x = from_x + (to_x - from_x) * step / kSteps;
    const int y = from_y + (to_y - from_y) * step / kSteps;
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    xdotool({"sleep", "0.05"});
  }
  xdotool({"sleep", "0.3"});
  xdotool({"mouseup", "1"});
}

}  // namespace murmurpad::testing

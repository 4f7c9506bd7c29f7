/*
 * Controls the desktop session by starting the xdotool program as a child process, one process for
 * each step. The file dialog and drag helpers are sequences of such steps, and they depend on
 * their order: a window is activated before keys are sent, and the button goes down before the
 * pointer moves. A failed step records a fatal test failure but returns only from the helper it
 * occurs in, so a sequence still runs its later steps. The window check reports its result as a
 * value instead and can therefore be polled.
 */
#include "support/xdotool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/process.hpp"
#include "support/eventually.hpp"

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

bool window_shown(const std::string& title) {
  os::ProcessOptions options;
  options.timeout = std::chrono::seconds(10);
  // xdotool takes the name as a regular expression, so the anchors demand the whole title and
  // special characters in it act as a pattern. The search exits with an error when nothing
  // matches, which gives false here.
  auto result = os::run_process({"xdotool", "search", "--name", "^" + title + "$"}, options);
  return result && result->success();
}

void choose_in_file_dialog(const std::string& title, const std::string& path) {
  ASSERT_TRUE(eventually([&] { return window_shown(title); }, std::chrono::seconds(20),
                         std::chrono::milliseconds(100)))
      << "no window \"" << title << "\"";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    xdotool({"search", "--name", "^" + title + "$", "windowactivate", "--sync", "%1"});
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    // Selects whatever an earlier attempt left in the field, so the typed path replaces it instead
    // of being appended.
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "20", path});
    // The wait grows by a second with each attempt: 1 s, 2 s, then 3 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * attempt));
    xdotool({"key", "Return"});
    if (eventually([&] { return !window_shown(title); }, std::chrono::seconds(10),
                   std::chrono::milliseconds(100))) {
      return;
    }
  }
  ADD_FAILURE() << "the dialog \"" << title << "\" did not take " << path;
}

void drag_with_pointer(int from_x, int from_y, int to_x, int to_y) {
  xdotool({"mousemove", std::to_string(from_x), std::to_string(from_y)});
  xdotool({"mousedown", "1"});
  // Past the drag threshold first, then on towards the target: drag sources start a drag only
  // after the pointer moved with the button held, and targets see the steps as drag motion.
  constexpr int kSteps = 12;
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing keeps the integer steps even and makes the last one land exactly
    // on the target: from 100 to 160, step 1 gives 100 + 60 / 12 = 105 and step 12 gives 160.
    const int x = from_x + (to_x - from_x) * step / kSteps;
    const int y = from_y + (to_y - from_y) * step / kSteps;
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    xdotool({"sleep", "0.05"});
  }
  xdotool({"sleep", "0.3"});
  xdotool({"mouseup", "1"});
}

}  // namespace murmurpad::testing

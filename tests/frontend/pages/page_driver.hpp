// Drives the pages of the running application through the test host's request lines: runs page
// expressions, emits back-end events, and clicks page elements with xdotool as a user would.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/app_process.hpp"

namespace murmurpad::testing {

// True in a page once its start steps are done and it follows the back end's events; the bubble's
// page loads after the main page settled, so a test waits for this before it sends the bubble events.
inline constexpr const char* kPageStarted = "window.__murmurpadProbe?.state.started === true";

class PageDriver {
 public:
  explicit PageDriver(AppProcess& app) : app_(app) {}

  // Runs a page expression in window `label`; answers {"ok": value} or {"err": value}.
  nlohmann::json script(const std::string& label, const std::string& expression);
  // Emits a back-end event to the pages; fails the test when the host does not confirm it.
  void emit(const std::string& event, const nlohmann::json& payload);
  // The value of an expression once it equals `expected`, or its last value.
  nlohmann::json settle(const std::string& label, const std::string& expression, const nlohmann::json& expected,
                        std::chrono::milliseconds bound = std::chrono::seconds(15));
  // Waits until the main page is mounted past its loading skeleton.
  void wait_until_ready();
  // Presses the left button over the middle of the first element matching `selector` in the
  // main window, `count` times.
  void click(const std::string& selector, int count = 1);
  // The X id of the visible main window, empty when none showed within 20 s.
  std::string main_window();

 private:

  AppProcess& app_;
  int requests_ = 0;
  std::string window_;
};

}  // namespace murmurpad::testing

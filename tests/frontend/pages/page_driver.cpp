/*
 * Turns page expressions and events into numbered request lines for the test host and polls the
 * application's output for the answer with the same number. Waiting is built on repetition: settle
 * runs script again until the value matches, and the readiness check and click rely on it. A click
 * takes two routes, since the page reports where the element lies and xdotool then moves the real
 * pointer there.
 */
#include "page_driver.hpp"

#include <gtest/gtest.h>

#include "os/process.hpp"
#include "page_script_line.hpp"
#include "support/eventually.hpp"
#include "support/xdotool.hpp"

namespace murmurpad::testing {

using namespace std::chrono_literals;
using nlohmann::json;

// Shares its counter with emit; a number must not repeat within one application's output, because
// the search takes the first match.
json PageDriver::script(const std::string& label, const std::string& expression) {
  return run_page_script(app_, ++requests_, label, expression);
}

void PageDriver::emit(const std::string& event, const json& payload) {
  const std::string id = std::to_string(++requests_);
  app_.send_line(id + " emit " + event + " " + payload.dump());
  // The words around the number keep request 1 from matching "answer 11 done".
  ASSERT_TRUE(
      eventually([&] { return app_.output().find("answer " + id + " done") != std::string::npos; },
                 10s, 50ms));
}

json PageDriver::settle(const std::string& label, const std::string& expression,
                        const json& expected, std::chrono::milliseconds bound) {
  json last;
  eventually(
      [&] {
        last = script(label, expression);
        // An error or a missing answer differs from {"ok": null}, so polling goes on even when
        // null is expected.
        return last == json{{"ok", expected}};
      },
      bound, 50ms);
  return last;
}

void PageDriver::wait_until_ready() {
  ASSERT_EQ(settle("main", "!!document.querySelector('[data-page=main]')", true, 40s),
            json({{"ok", true}}))
      << app_.output();
}

std::string PageDriver::main_window() {
  if (!window_.empty()) return window_;
  eventually(
      [&] {
        auto found =
            os::run_process({"xdotool", "search", "--onlyvisible", "--name", "^Murmurpad$"});
        if (!found || !found->success()) return false;
        // xdotool prints one id per line and the first is kept; without a line break the whole
        // text is taken.
        window_ = found->stdout_data.substr(0, found->stdout_data.find('\n'));
        return !window_.empty();
      },
      20s, 100ms);
  return window_;
}

void PageDriver::click(const std::string& selector, int count) {
  // Ready once the element is laid out and nothing lies over its middle: a dialog's backdrop
  // still fading out after the dialog closed takes the click otherwise.
  const json centre =
      settle("main",
             "(() => { const e = document.querySelector(" + json(selector).dump() +
                 "); if (!e) return null; const r = e.getBoundingClientRect();"
                 " if (r.width <= 0) return null; const hit = document.elementFromPoint("
                 "r.left + r.width / 2, r.top + r.height / 2);"
                 " return hit && (hit === e || e.contains(hit)) ? 'ready' : null; })()",
             "ready");
  ASSERT_EQ(centre, json({{"ok", "ready"}})) << selector;
  // Rounded to whole pixels: left 100 and width 41 give 120.5, so 121.
  const json at =
      script("main", "(() => { const r = document.querySelector(" + json(selector).dump() +
                         ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2),"
                         " Math.round(r.top + r.height / 2)]; })()");
  ASSERT_TRUE(at["ok"].is_array()) << selector << ": " << at;
  const std::string window = main_window();
  ASSERT_FALSE(window.empty()) << "no visible main window";
  xdotool({"mousemove", "--window", window, std::to_string(at["ok"][0].get<int>()),
           std::to_string(at["ok"][1].get<int>())});
  xdotool({"click", "--repeat", std::to_string(count), "--delay", "40", "1"});
}

}  // namespace murmurpad::testing

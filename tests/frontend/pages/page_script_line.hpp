// The test host's "script" request line, shared by the desktop checks of the pages.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "support/app_process.hpp"
#include "support/eventually.hpp"

namespace murmurpad::testing {

// Whether `done` comes true within `bound`, asked every 50 ms.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return eventually(done, bound, std::chrono::milliseconds(50));
}

// Runs a page expression in window `label` as request `id` and answers {"ok": value} or
// {"err": value}; null when no answer came within 15 s.
inline nlohmann::json run_page_script(AppProcess& app, int id, const std::string& label,
                                      const std::string& expression) {
  using namespace std::chrono_literals;
  app.send_line(std::to_string(id) + " script " + label + " " + expression);
  const std::string marker = "answer " + std::to_string(id) + " ";
  std::string answer;
  eventually(
      [&] {
        const std::string out = app.output();
        const auto at = out.find(marker);
        if (at == std::string::npos) return false;
        answer = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
        return true;
      },
      15s, 50ms);
  return nlohmann::json::parse(answer.empty() ? "null" : answer, nullptr, false);
}

}  // namespace murmurpad::testing

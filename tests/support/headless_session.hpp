// The headless back end as a child process: request lines in on standard input, answer and event
// lines out, read back whole once the driver has ended.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace murmurpad::testing {

struct HeadlessSession {
  std::vector<std::string> lines;  // raw output lines
  std::map<int, std::vector<nlohmann::json>> by_id;
  std::string stderr_text;

  // The one answer line of request `id` as written ("{\"id\":3,\"ok\":null}"), or "".
  std::string answer_line(int id) const;
};

// Runs `binary` (with `arguments`) on the requests, one per line (after `extra_input`).
HeadlessSession run_headless(const std::string& binary, const std::vector<nlohmann::json>& requests,
                             const std::string& extra_input = "",
                             const std::vector<std::string>& arguments = {});

nlohmann::json headless_request(int id, std::string name,
                                nlohmann::json args = nlohmann::json::object());

// One command (request id 1) in a process of its own, so that each sees the files its
// predecessor left.
HeadlessSession run_headless_command(const std::string& binary, std::string name,
                                     nlohmann::json args = nlohmann::json::object());

}  // namespace murmurpad::testing

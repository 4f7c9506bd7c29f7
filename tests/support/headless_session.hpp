// The headless back end as a child process: request lines in on standard input, answer and event
// lines out, read back whole once the driver has ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/app_process.hpp"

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

// The payloads of the events named `name` among a driver's output lines, in order.
std::vector<nlohmann::json> events_named(const std::string& output, const std::string& name);

nlohmann::json headless_request(int id, std::string name,
                                nlohmann::json args = nlohmann::json::object());

// One command (request id 1) in a process of its own, so that each sees the files its
// predecessor left.
HeadlessSession run_headless_command(const std::string& binary, std::string name,
                                     nlohmann::json args = nlohmann::json::object());

// The driver as a child process that runs on while a test writes its requests one at a time: its
// input stays open until close_input(), and its output (answers, events and standard error, in a
// file) is read while it runs.
class HeadlessDriver {
 public:
  explicit HeadlessDriver(std::filesystem::path output);

  // Writes the request line and answers its id.
  int send(const std::string& name, nlohmann::json args = nlohmann::json::object());
  // The answer line of request `id` once it is there, or "" when none came within `bound`.
  std::string answer(int id, std::chrono::milliseconds bound) const;
  // send() and the answer, waited for up to a minute.
  std::string ask(const std::string& name, nlohmann::json args = nlohmann::json::object());
  std::string output() const { return process_.output(); }
  void close_input() { process_.close_input(); }
  // The exit status, or -1 when the driver had not ended within the bound.
  int wait(std::chrono::milliseconds bound) { return process_.wait(bound); }

 private:
  std::string answer_line(int id) const;

  AppProcess process_;
  int last_id_ = 0;
};

}  // namespace murmurpad::testing

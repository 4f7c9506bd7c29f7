/*
 * Talks to the headless program in two ways: a one-shot run that feeds in all requests and sorts
 * the output after the process has ended, and a live driver that sends one request at a time and
 * rereads the growing output until the answer appears. Both find an answer by the literal start of
 * its line, so "id" has to be the first key, written without spaces. Events are picked out of the
 * plain output text.
 */
#include "support/headless_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/eventually.hpp"

namespace murmurpad::testing {

using nlohmann::json;

// Only lines ended by a newline are parsed, so a half-written last line waits for the next call.
// Text that is not JSON, such as standard error output, parses to a discarded value instead of
// throwing and is skipped.
std::vector<json> events_named(const std::string& output, const std::string& name) {
  std::vector<json> found;
  std::size_t at = 0;
  for (std::size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    const json line = json::parse(output.substr(at, end - at), nullptr, false);
    if (line.is_object() && line.value("event", "") == name) found.push_back(line["payload"]);
  }
  return found;
}

std::string HeadlessSession::answer_line(int id) const {
  // The closing comma keeps id 1 from matching the line of id 12.
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) return line;
  }
  return "";
}

// The checks here are non-fatal: a process that could not be run gives an empty session, and one
// that exits with a failure still has its output collected.
HeadlessSession run_headless(const std::string& binary, const std::vector<json>& requests,
                             const std::string& extra_input,
                             const std::vector<std::string>& arguments) {
  // Goes in unchanged ahead of the requests, so it has to bring its own final newline.
  std::string input = extra_input;
  for (const json& request : requests) input += request.dump() + "\n";
  os::ProcessOptions options;
  options.stdin_data = input;
  // The image loader of the icon commands reaches fontconfig (tests/support/lsan_desktop.supp).
  options.env["LSAN_OPTIONS"] = kDesktopLeakOptions;
  options.timeout = std::chrono::seconds(60);
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Result<os::ProcessResult> ran = os::run_process(argv, options);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error());
  HeadlessSession session;
  if (!ran) return session;
  EXPECT_TRUE(ran->success()) << ran->stderr_data;
  session.stderr_text = ran->stderr_data;
  std::istringstream out(ran->stdout_data);
  for (std::string line; std::getline(out, line);) {
    session.lines.push_back(line);
    json parsed = json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    // Lines without an id, such as events, stay in `lines` only; several lines with the same id
    // are kept in order.
    if (parsed.is_object() && parsed.contains("id")) {
      session.by_id[parsed["id"].get<int>()].push_back(parsed);
    }
  }
  return session;
}

json headless_request(int id, std::string name, json args) {
  return json{{"id", id}, {"cmd", std::move(name)}, {"args", std::move(args)}};
}

HeadlessSession run_headless_command(const std::string& binary, std::string name, json args) {
  return run_headless(binary, {headless_request(1, std::move(name), std::move(args))});
}

HeadlessDriver::HeadlessDriver(std::filesystem::path output)
    : process_(kHeadlessProgram, {}, std::move(output)) {}

// Ids count up from 1 and are not reused within a driver, so an answer cannot be mistaken for an
// earlier one.
int HeadlessDriver::send(const std::string& name, json args) {
  const int id = ++last_id_;
  process_.send_line(headless_request(id, name, std::move(args)).dump());
  return id;
}

// The result of the wait is not needed: `found` is still empty if the time ran out.
std::string HeadlessDriver::answer(int id, std::chrono::milliseconds bound) const {
  std::string found;
  eventually([&] { return !(found = answer_line(id)).empty(); }, bound,
             std::chrono::milliseconds(10));
  return found;
}

std::string HeadlessDriver::ask(const std::string& name, json args) {
  return answer(send(name, std::move(args)), std::chrono::seconds(60));
}

std::string HeadlessDriver::answer_line(int id) const {
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  std::istringstream lines(process_.output());
  // A line without its newline is still being written: the output file is read while it grows.
  for (std::string line; std::getline(lines, line) && !lines.eof();) {
    if (line.starts_with(prefix)) return line;
  }
  return "";
}

}  // namespace murmurpad::testing

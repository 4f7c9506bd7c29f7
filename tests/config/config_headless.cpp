/*
 * Runs requests through the headless program and picks replies, events and settings files out of
 * the result. run() is the one place that starts the program; call() and call_together() build on
 * it, number their requests from 1 and strip the id again, so tests compare only "ok" or "err".
 * The files are read directly from the private data directory, independent of what the program
 * answered.
 */
#include "config_headless.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/build_paths.hpp"

namespace murmurpad::testing {

using nlohmann::json;

HeadlessSession ConfigHeadless::run(const std::vector<json>& requests) {
  // The fixture keeps the latest session as well as returning it.
  last_ = run_headless(kHeadlessProgram, requests);
  return last_;
}

json ConfigHeadless::call(std::string name, json args) {
  const HeadlessSession session = run({headless_request(1, std::move(name), std::move(args))});
  json reply = answer(session, 1);
  reply.erase("id");
  return reply;
}

std::vector<json> ConfigHeadless::call_together(
    const std::vector<std::pair<std::string, json>>& requests) {
  std::vector<json> lines;
  for (const auto& [name, args] : requests) {
    lines.push_back(headless_request(static_cast<int>(lines.size()) + 1, name, args));
  }
  const HeadlessSession session = run(lines);
  std::vector<json> replies;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    json reply = answer(session, static_cast<int>(i) + 1);
    // A request without a reply yields a plain string, on which erasing by key would throw.
    if (reply.is_object()) reply.erase("id");
    replies.push_back(std::move(reply));
  }
  return replies;
}

json ConfigHeadless::answer(const HeadlessSession& session, int id) {
  const auto found = session.by_id.find(id);
  // A marker instead of a failure, so the comparison in the test shows what is missing.
  if (found == session.by_id.end() || found->second.empty()) return json("<no answer>");
  return found->second.front();
}

std::vector<json> ConfigHeadless::events(const HeadlessSession& session) {
  std::vector<json> found;
  for (const std::string& line : session.lines) {
    // Replies start with their id, so the prefix alone separates them from events.
    if (!line.starts_with("{\"event\":")) continue;
    found.push_back(json::parse(line));
  }
  return found;
}

std::string ConfigHeadless::file(const std::string& name) const {
  return read_file(settings(name)).value_or("<missing>");
}

unsigned ConfigHeadless::mode(const std::string& name) const {
  struct stat info {};
  // Zero for a missing file, which cannot equal an expected mode such as 0600.
  if (::stat(settings(name).c_str(), &info) != 0) return 0;
  return info.st_mode & 0777U;
}

}  // namespace murmurpad::testing

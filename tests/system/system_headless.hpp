// The headless back end for the system command tests: one answer per request id.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"

namespace murmurpad::system::testing {

using nlohmann::json;

inline murmurpad::testing::HeadlessSession run_headless(const std::vector<json>& requests,
                                                        std::vector<std::string> arguments = {}) {
  return murmurpad::testing::run_headless(murmurpad::testing::kHeadlessProgram, requests, "",
                                          arguments);
}

inline json request(int id, std::string name, json args = json::object()) {
  return murmurpad::testing::headless_request(id, std::move(name), std::move(args));
}

// {"ok": …} or {"err": …} of request `id`, without the id; null when it was not answered once.
inline json answer(const murmurpad::testing::HeadlessSession& session, int id) {
  const auto found = session.by_id.find(id);
  if (found == session.by_id.end() || found->second.size() != 1) return nullptr;
  json only = found->second.front();
  only.erase("id");
  return only;
}

inline json ok(json value) {
  return json{{"ok", std::move(value)}};
}

inline json err(std::string text) {
  return json{{"err", std::move(text)}};
}

// The payloads of the events of that name, in output order.
inline std::vector<json> events(const murmurpad::testing::HeadlessSession& session,
                                const std::string& name) {
  std::vector<json> payloads;
  for (const std::string& line : session.lines) {
    const json parsed = json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("event", "") == name) payloads.push_back(parsed["payload"]);
  }
  return payloads;
}

}  // namespace murmurpad::system::testing

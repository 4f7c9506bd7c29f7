// The headless back end with a private HOME, for the configuration command tests: one run is one
// start of the program, so a test that needs an order between commands makes several runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {

class ConfigHeadless : public ::testing::Test {
 protected:
  HeadlessSession run(const std::vector<nlohmann::json>& requests);
  // One request alone; its "ok" or "err" member with the key, e.g. {"ok": "..."}.
  nlohmann::json call(std::string name, nlohmann::json args = nlohmann::json::object());
  // Requests in one run, each answered as by call(), in request order. The driver may run them
  // at once, so they must not depend on each other: reads, and requests that are refused.
  std::vector<nlohmann::json> call_together(
      const std::vector<std::pair<std::string, nlohmann::json>>& requests);
  static nlohmann::json answer(const HeadlessSession& session, int id);
  // The events of the run, in output order, as {"event": ..., "payload": ...}.
  static std::vector<nlohmann::json> events(const HeadlessSession& session);

  std::filesystem::path settings(const std::string& name) const { return home_.data_dir() / name; }
  std::string file(const std::string& name) const;
  // The permission bits of a settings file.
  unsigned mode(const std::string& name) const;

  TempHome home_;
  HeadlessSession last_;
};

}  // namespace murmurpad::testing

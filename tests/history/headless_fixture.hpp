// A test with a private HOME whose commands each run in a fresh headless back end.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {

class HeadlessHomeTest : public ::testing::Test {
 protected:
  murmurpad::testing::HeadlessSession run(std::string name,
                                          nlohmann::json args = nlohmann::json::object()) {
    return murmurpad::testing::run_headless_command(murmurpad::testing::kHeadlessProgram,
                                                    std::move(name), std::move(args));
  }
  // The answer line of the one command.
  std::string answer(std::string name, nlohmann::json args = nlohmann::json::object()) {
    return run(std::move(name), std::move(args)).answer_line(1);
  }

  murmurpad::testing::TempHome home;
};

}  // namespace murmurpad::history

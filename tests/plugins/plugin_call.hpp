// Calling plug-in operations the way the shell's bridge does, and waiting for the one answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "commands/command_answer.hpp"
#include "commands/command_request.hpp"
#include "host/plugin_registry.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {

inline void PrintTo(const CommandAnswer& answer, std::ostream* out) {
  *out << (answer.ok ? "ok " : "error ") << answer.json;
}

}  // namespace murmurpad::commands

namespace murmurpad::plugins::testing {

// A call from the window labelled `window`.
inline commands::CommandAnswer call_plugin_from(std::string window, std::string name,
                                                nlohmann::json args = nlohmann::json::object()) {
  auto answer = std::make_shared<std::promise<commands::CommandAnswer>>();
  std::future<commands::CommandAnswer> answered = answer->get_future();
  commands::CommandRequest request{
      .name = std::move(name),
      .args = std::move(args),
      .window = std::move(window),
      .reply = commands::CommandReply(
          [answer](commands::CommandAnswer value) { answer->set_value(std::move(value)); }),
  };
  EXPECT_TRUE(host::invoke_plugin(request));
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return commands::error_answer("no answer");
  }
  return answered.get();
}

// A call from the main window.
inline commands::CommandAnswer call_plugin(std::string name, nlohmann::json args) {
  return call_plugin_from("main", std::move(name), std::move(args));
}

// The success answer of a value, its members in the order written.
inline commands::CommandAnswer json_answer(const nlohmann::ordered_json& value) {
  return commands::CommandAnswer{.ok = true, .json = value.dump()};
}

// The file's contents once it exists and ends with a line break, or nullopt after the bound.
inline std::optional<std::string> wait_for_lines(const std::filesystem::path& path,
                                                 std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto text = murmurpad::testing::read_file(path); text && text->ends_with('\n')) {
      return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace murmurpad::plugins::testing

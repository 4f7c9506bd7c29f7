// The style commands as the pages reach them: requests to the headless back end, a process per
// step so that each step sees the files its predecessor left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/headless_session.hpp"

namespace murmurpad::styles::testing_fixture {

// Requests run together in one process; answers are looked up by id.
struct Batch {
  murmurpad::testing::HeadlessSession session;

  // The value of an {"ok": …} answer; a failed test when the answer is an error or missing.
  nlohmann::json ok(int id) const;
  // The text of an {"err": …} answer.
  std::string err(int id) const;
  // The answer line as written, member order included.
  std::string line(int id) const { return session.answer_line(id); }
  // How often `text` stands in the log output.
  std::size_t log_count(const std::string& text) const;
};

Batch run_batch(const std::vector<nlohmann::json>& requests);
// One request with id 1.
Batch run_one(std::string name, nlohmann::json args = nlohmann::json::object());

// The compact JSON of an answer line's value: line(id) without {"id":N,"ok": and }.
std::string ok_text(const Batch& batch, int id);

// The permission bits of a file.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace murmurpad::styles::testing_fixture

// A private HOME for the AI polishing tests, with the provider base-URL overrides of the
// surrounding environment removed so that presets and hosts are the public defaults.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/front_end_events.hpp"
#include "net/provider_hosts.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::polish {

class PolishTest : public ::testing::Test {
 protected:
  PolishTest() {
    for (const net::ProviderHostEntry& entry : net::provider_host_table()) {
      env_.emplace_back(std::string(entry.env_var), std::nullopt);
    }
  }

  std::filesystem::path config_dir() const { return home_.data_dir(); }
  std::filesystem::path polishing_dir() const { return config_dir() / "ai_polishing"; }
  std::filesystem::path provider_file(std::string_view id) const {
    return polishing_dir() / (std::string(id) + ".json");
  }
  std::string read(const std::filesystem::path& path) const {
    return testing::read_file(path).value_or("<missing>");
  }
  void put(const std::filesystem::path& path, std::string_view bytes) const {
    testing::write_file(path, bytes);
  }

  testing::TempHome home_;
  std::deque<testing::ScopedEnv> env_;
};

// Permission bits of a file; 0 when it cannot be stat()ed.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Files in the directory whose names start with the prefix.
inline int count_files_starting(const std::filesystem::path& dir, std::string_view prefix) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  }
  return count;
}

// The process's front-end events; the sink is installed once per process.
inline testing::EventRecorder& front_end_events() {
  static testing::EventRecorder* const recorder = [] {
    auto* created = new testing::EventRecorder();
    commands::set_event_sink([created](std::string_view name, std::string_view payload) {
      created->record(name, nlohmann::ordered_json::parse(payload));
    });
    return created;
  }();
  return *recorder;
}

}  // namespace murmurpad::polish

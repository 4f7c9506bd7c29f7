// What every part of fault_run shares: its options, the private HOMEs the drivers run in, and
// one run of the headless driver on a batch of request lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.hpp"

namespace murmurpad::fuzz {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string headless;
  std::size_t requests = 8000;
  int kills = 200;
  int rounds = 5;
  int dictations = 3;  // of the full-disk case
  int jobs = 3;
  std::uint64_t seed = 1;
  std::filesystem::path keep = "fault-run-findings";
};

// The folder under which the drivers of this run keep their HOMEs.
extern std::filesystem::path g_root;

// "12.3 s".
std::string seconds_text(Clock::duration elapsed);

// The environment of a driver in the HOME at `home`: its XDG folders, no display, sound server or
// session bus, and every provider host at a closed local port (a nullopt value unsets the name).
std::map<std::string, std::optional<std::string>> driver_environment(
    const std::filesystem::path& home);

// A private HOME with its XDG folders, created 0700 so that only what the back end makes counts.
struct Home {
  explicit Home(const std::string& name);
  std::filesystem::path data_dir() const { return path / ".local/share/com.murmurpad.app"; }
  // The driver's process options: driver_environment of this HOME.
  os::ProcessOptions options(std::chrono::milliseconds timeout) const;

  std::filesystem::path path;
};

struct Run {
  os::ProcessResult result;
  std::vector<nlohmann::json> answers;  // every output line that is not an event
  std::map<std::string, nlohmann::json> by_id;
  Clock::duration elapsed{};
};

// The driver on `input` in `home`, killed when it runs longer than `timeout`.
Run run_driver(const Options& options, const Home& home, const std::string& input,
               std::chrono::milliseconds timeout);

std::string request_line(const nlohmann::json& id, std::string_view name,
                         const nlohmann::json& args);

bool sanitizer_report(const std::string& text);

}  // namespace murmurpad::fuzz

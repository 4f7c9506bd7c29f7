/*
 * Lays out home folders for the headless driver, runs it in them and sorts its output lines into
 * parsed answers. A Home is made under g_root, so g_root must be set before the first one.
 * run_driver takes its process options from the Home, hands over the whole batch as standard input
 * and returns after the process has ended. Callers then find an answer by the id they gave to
 * request_line.
 */
#include "fault_driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "net/provider_hosts.hpp"

namespace murmurpad::fuzz {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path g_root;

std::string seconds_text(Clock::duration elapsed) {
  // Tenths are cut off, not rounded: 1290 ms gives 12 tenths and reads "1.2 s".
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

Home::Home(const std::string& name) : path(g_root / name) {
  for (const char* sub : {"", ".local", ".local/share", ".local/state", ".cache", ".config",
                          "runtime", "files", "files/cwd", "files/cwd/deep"}) {
    fs::create_directories(path / sub);
    // create_directories leaves the mode to the umask, so it is set here; the empty name stands
    // for the HOME itself.
    fs::permissions(path / sub, fs::perms::owner_all);
  }
}
std::map<std::string, std::optional<std::string>> driver_environment(const fs::path& home) {
  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_STATE_HOME", (home / ".local/state").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {"MURMUR_PAD_TEST_CONFIG_DIR", std::nullopt},
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
      {"PULSE_SERVER", "unix:" + (home / "no-sound-server").string()},
      {"ASAN_OPTIONS",
       "detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0:handle_sigill=1"}};
  for (const net::ProviderHostEntry& entry : net::provider_host_table()) {
    // One override per table row, so a host added to the table is redirected without a change
    // here.
    env[std::string(entry.env_var)] = "http://127.0.0.1:9";
  }
  return env;
}

os::ProcessOptions Home::options(std::chrono::milliseconds timeout) const {
  os::ProcessOptions options;
  options.timeout = timeout;
  // Relative paths, "../" ones too, stay inside the HOME.
  options.working_dir = path / "files/cwd/deep";
  options.env = driver_environment(path);
  return options;
}

Run run_driver(const Options& options, const Home& home, const std::string& input,
               std::chrono::milliseconds timeout) {
  os::ProcessOptions process = home.options(timeout);
  process.stdin_data = input;
  const auto start = Clock::now();
  Result<os::ProcessResult> ran = os::run_process({options.headless}, process);
  Run run;
  run.elapsed = Clock::now() - start;
  // Without a process result there is nothing to count: status 2 sets this apart from the 1 that
  // run_all returns for findings.
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    std::exit(2);
  }
  run.result = std::move(*ran);
  std::istringstream out(run.result.stdout_data);
  for (std::string line; std::getline(out, line);) {
    // The parser is told not to throw: a line cut short by a kill becomes a discarded value, fails
    // is_object and is skipped.
    json parsed = json::parse(line, nullptr, false);
    if (!parsed.is_object() || parsed.contains("event")) continue;
    // The key is the dumped id: the number 1 is found under 1, the text probe under "probe" with
    // its quotes. A repeated id keeps its last answer here, while answers holds them all.
    if (parsed.contains("id")) run.by_id[parsed["id"].dump()] = parsed;
    run.answers.push_back(std::move(parsed));
  }
  return run;
}

std::string request_line(const json& id, std::string_view name, const json& args) {
  return json{{"id", id}, {"cmd", name}, {"args", args}}.dump() + "\n";
}

bool sanitizer_report(const std::string& text) {
  // The undefined-behaviour sanitizer writes "runtime error:" without the ERROR prefix, hence the
  // third search.
  return text.find("ERROR: AddressSanitizer") != std::string::npos ||
         text.find("ERROR: LeakSanitizer") != std::string::npos ||
         text.find("runtime error:") != std::string::npos;
}

}  // namespace murmurpad::fuzz

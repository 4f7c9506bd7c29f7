// The program's command line answered without starting anything: the help, the version and a
// refused option, each on the stream and with the status a user's shell expects, and none of
// them creates a file under HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_home.hpp"

namespace murmurpad {
namespace {

namespace fs = std::filesystem;

// Every file and folder under `dir`.
std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> in_stdout;  // each must appear
  std::string stderr_text;             // exactly
};

TEST(CommandLine, AnswersWithoutStartingAnythingOrTouchingTheSettings) {
  const std::string version = "Murmurpad 1.8.7-nightly.4\n";
  const std::vector<std::string> help = {
      "Usage: murmurpad [--silent]",
      "  --silent",
      "  --help",
      "  --version",
      "  --toggle",
      "  --start",
      "  --stop",
      "  --cancel",
      "  --paste-last",
      "bindsym --no-repeat Ctrl+Alt+space exec murmurpad --start",
      "bindsym --release Ctrl+Alt+space exec murmurpad --stop"};
  const std::string refused_tail = "Try 'murmurpad --help'.\n";
  const Case cases[] = {
      {{"--help"}, 0, help, ""},
      {{"-h"}, 0, help, ""},
      {{"--silent", "--help"}, 0, help, ""},
      {{"--version"}, 0, {version}, ""},
      {{"--bogus"}, 2, {}, "murmurpad: unknown option --bogus\n" + refused_tail},
      {{"--help", "--bogus"}, 2, {}, "murmurpad: unknown option --bogus\n" + refused_tail},
      {{"notes.txt"}, 2, {}, "murmurpad: unknown option notes.txt\n" + refused_tail},
      {{"--start", "--stop"}, 2, {}, "murmurpad: one command at a time\n" + refused_tail},
      {{"--display=:9"}, 2, {}, "murmurpad: unknown option --display=:9\n" + refused_tail},
  };
  for (const Case& entry : cases) {
    std::string shown;
    for (const std::string& arg : entry.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    testing::TempHome home;
    std::vector<std::string> argv = {testing::kApplication};
    argv.insert(argv.end(), entry.args.begin(), entry.args.end());
    // No display and no bus: an answer that needed either would fail here.
    os::ProcessOptions options;
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    options.timeout = std::chrono::seconds(60);
    auto run = os::run_process(argv, options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, entry.status) << run->stdout_data << run->stderr_data;
    for (const std::string& text : entry.in_stdout) {
      EXPECT_NE(run->stdout_data.find(text), std::string::npos) << run->stdout_data;
    }
    if (entry.status == 0) {
      EXPECT_EQ(run->stderr_data, "");
      if (entry.args.back() == "--version") {
        EXPECT_EQ(run->stdout_data, version);
      }
    } else {
      EXPECT_EQ(run->stdout_data, "");
      EXPECT_EQ(run->stderr_data, entry.stderr_text);
    }
    // TempHome makes the runtime folder; nothing else may appear.
    for (const fs::path& path : entries(home.path())) {
      EXPECT_TRUE(path.string().find("runtime") != std::string::npos) << path;
    }
  }
}

}  // namespace
}  // namespace murmurpad

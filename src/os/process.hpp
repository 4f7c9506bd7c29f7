// Child processes started from an argument vector, never through a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::os {

struct ProcessOptions {
  std::optional<std::filesystem::path> working_dir;
  // Variables to set (a nullopt value removes the variable) on top of the current environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;  // written to the child's standard input, which is then closed
  // Killed with SIGKILL when it runs longer; the result then has timed_out set.
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
  std::optional<int> exit_code;    // set when the child exited
  std::optional<int> term_signal;  // set when a signal ended it
  bool timed_out = false;
  std::string stdout_data;
  std::string stderr_data;

  bool success() const { return exit_code && *exit_code == 0; }
};

// Runs argv[0] (looked up in PATH when it has no slash) with the given arguments and waits for
// it, capturing both output streams. Fails with "Failed to start <argv[0]>: <cause>" when the
// program cannot be started (for example it does not exist) or argv is empty.
Result<ProcessResult> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

}  // namespace murmurpad::os

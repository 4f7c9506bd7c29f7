// The shell test host (shell_test_host.cpp) as a child process of a desktop test: requests go to
// its standard input, answers come back on its standard output, each within a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace murmurpad::host::testing {

class HostProcess {
 public:
  // Starts the host with LeakSanitizer's desktop suppressions in its environment.
  HostProcess();
  // Asks the host to quit and waits for it; kills it if it does not end in time.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The answer to one request line ("await main 1 + 1"), or nullopt when none came in time.
  std::optional<std::string> request(const std::string& line,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Waits for a line the host prints by itself ("ready", "second-instance").
  bool wait_for(const std::string& notice,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

  // Ends the host by its quit request; answers its exit status, or nullopt if it had to be killed
  // or was ended by a signal. Later calls answer the same.
  std::optional<int> quit();

  pid_t pid() const { return pid_; }

 private:
  std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string buffer_;
  std::deque<std::string> notices_;
  int next_id_ = 1;
  std::optional<int> exit_status_;
};

// The path of the host executable.
std::string host_program();

}  // namespace murmurpad::host::testing

// The application (or a test build of it) as a child process of a desktop test: its standard
// output and error go to a file, its standard input is a pipe the test writes lines to, it runs
// with LeakSanitizer's desktop suppressions, and it is killed when the test ends while it still
// runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace murmurpad::testing {

class AppProcess {
 public:
  AppProcess(const std::string& program, const std::vector<std::string>& args,
             std::filesystem::path output);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  // What it printed so far.
  std::string output() const;
  void signal(int number) const;
  // Writes one line to its standard input.
  void send_line(const std::string& line) const;
  // Closes its standard input: the program reads the end of its input.
  void close_input();
  // The exit status (128 + the signal for one ended by a signal), or -1 when it had not ended
  // within the bound.
  int wait(std::chrono::milliseconds bound);

 private:
  std::filesystem::path output_;
  pid_t pid_ = 0;
  int input_ = -1;
};

// Today's daily log file ("murmurpad.<UTC date>.log") of the application run with `home` as
// HOME, and its text (empty while there is none).
std::filesystem::path daily_log_file(const std::filesystem::path& home);
std::string daily_log_text(const std::filesystem::path& home);

}  // namespace murmurpad::testing

/*
 * Starts a program with its input and output redirected and holds on to it until it ends. The
 * constructor spawns the child; the other methods work on its pid, the write end of its input pipe
 * and its output file. wait and close_input reset the pid and the descriptor once they are used
 * up, which tells the destructor what is left to end or close.
 */
#include "support/app_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "support/build_paths.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace murmurpad::testing {

AppProcess::AppProcess(const std::string& program, const std::vector<std::string>& args,
                       std::filesystem::path output)
    : output_(std::move(output)) {
  // Set in the test's own environment, which the child receives through environ, so it has to come
  // before the spawn.
  setenv("LSAN_OPTIONS", kDesktopLeakOptions, 1);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A write to an application that has ended fails instead of ending the test.
  ::signal(SIGPIPE, SIG_IGN);
  int pipe_ends[2] = {-1, -1};
  // With O_CLOEXEC the child keeps only the copy made as its standard input. If it inherited the
  // write end too, it would never read the end of its input.
  EXPECT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  input_ = pipe_ends[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to follow the open above: it copies whatever standard output is at that moment.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[0]);
}

AppProcess::~AppProcess() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string AppProcess::output() const {
  return read_file(output_).value_or("");
}

void AppProcess::signal(int number) const {
  kill(pid_, number);
}

void AppProcess::send_line(const std::string& line) const {
  const std::string text = line + "\n";
  EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void AppProcess::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

int AppProcess::wait(std::chrono::milliseconds bound) {
  int status = 0;
  const bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, bound,
                                std::chrono::milliseconds(50));
  if (!ended) return -1;
  // The child is reaped and its pid may be reused, so the destructor must not kill it.
  pid_ = 0;
  // A child ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::filesystem::path daily_log_file(const std::filesystem::path& home) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char name[64];
  std::strftime(name, sizeof name, "murmurpad.%Y-%m-%d.log", &utc);
  return home / ".local/state/com.murmurpad.app/logs" / name;
}

std::string daily_log_text(const std::filesystem::path& home) {
  return read_file(daily_log_file(home)).value_or("");
}

}  // namespace murmurpad::testing

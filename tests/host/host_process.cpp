/*
 * Runs the test host as a child and talks to it in lines over two pipes. Each request carries a
 * number that its answer repeats; lines read while waiting for something else are kept in
 * `notices_`, where `wait_for` looks first. Reading goes through `next_line`, which keeps partial
 * input in `buffer_` between calls. `quit` reaps the child and sets `pid_` to -1, after which
 * requests are refused.
 */
#include "host_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/build_paths.hpp"

extern char** environ;

namespace murmurpad::host::testing {
namespace {

using namespace std::chrono_literals;

void use_desktop_leak_suppressions() {
  setenv("LSAN_OPTIONS", murmurpad::testing::kDesktopLeakOptions, 1);
}

}  // namespace

std::string host_program() {
  return murmurpad::testing::kShellTestHost;
}

HostProcess::HostProcess() {
  use_desktop_leak_suppressions();
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the four pipe ends out of the child; the copies made by dup2 below lose
  // that flag, so it inherits just its standard input and output.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  const std::string program = host_program();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends, or reading would not see end of file once the host has
  // gone.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  to_host_ = in_pipe[1];
  from_host_ = out_pipe[0];
  // Writing to a host that has ended then fails in `request` instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
}

HostProcess::~HostProcess() {
  quit();
}

std::optional<int> HostProcess::quit() {
  if (pid_ < 0) return exit_status_;
  request("quit", 5s);
  close(to_host_);
  // WebKit's processes may take a while to go on a loaded machine: 15 s before it counts as hung.
  for (int i = 0; i < 1500; ++i) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // A host ended by a signal leaves `exit_status_` empty.
      if (WIFEXITED(raw)) exit_status_ = WEXITSTATUS(raw);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (pid_ >= 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  close(from_host_);
  return exit_status_;
}

std::optional<std::string> HostProcess::next_line(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd fd{.fd = from_host_, .events = POLLIN, .revents = 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(from_host_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> HostProcess::request(const std::string& line,
                                                std::chrono::milliseconds limit) {
  if (pid_ < 0) return std::nullopt;
  const std::string id = std::to_string(next_id_++);
  const std::string text = id + " " + line + "\n";
  if (write(to_host_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::optional<std::string> answer = next_line(deadline)) {
    // The space after the number matters: without it, request 1 would accept the answer to request
    // 12.
    if (answer->starts_with(id + " ")) return answer->substr(id.size() + 1);
    notices_.push_back(*answer);
  }
  return std::nullopt;
}

bool HostProcess::wait_for(const std::string& notice, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The notice may have arrived during an earlier `request`, which put it aside. Taking it out
    // means one printed line satisfies one wait.
    auto seen = std::find(notices_.begin(), notices_.end(), notice);
    if (seen != notices_.end()) {
      notices_.erase(seen);
      return true;
    }
    std::optional<std::string> line = next_line(deadline);
    if (!line) return false;
    notices_.push_back(*line);
  }
}

}  // namespace murmurpad::host::testing

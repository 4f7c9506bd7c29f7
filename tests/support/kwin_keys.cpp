/*
 * Starts the key-pressing program as a child process and talks to it over two pipes, one line out
 * and one line back. The constructor takes the greeting first; press and release then each send
 * one command and wait for its answer, so answers belong to commands by order alone. The
 * destructor closes the pipes, then ends the child and reaps it.
 */
#include "support/kwin_keys.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/build_paths.hpp"

extern char** environ;

namespace murmurpad::testing {

KwinKeys::KwinKeys() {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // A copy of this write end left in the child would keep its standard input from ever reaching
  // end of file.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(kKwinKeys), nullptr};
  const int rc = posix_spawn(&pid_, kKwinKeys, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start the KWin hand");
  // Nothing is sent here; the greeting has to be taken now, or the first press would read it as
  // its own answer.
  const std::string ready = request("");
  if (ready != "ready") throw std::runtime_error("the KWin hand cannot press keys: " + ready);
}

KwinKeys::~KwinKeys() {
  ::close(to_);
  ::close(from_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool KwinKeys::press(std::uint32_t key) {
  return request("press " + std::to_string(key)) == "ok";
}

bool KwinKeys::release(std::uint32_t key) {
  return request("release " + std::to_string(key)) == "ok";
}

// Sends the line (none when empty) and reads the answer, within ten seconds.
std::string KwinKeys::request(const std::string& line) {
  if (!line.empty()) {
    const std::string sent = line + "\n";
    if (::write(to_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return "";
  }
  std::string answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    pollfd fd{from_, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char c = 0;
    // Reading byte by byte takes nothing beyond the line end.
    if (::read(from_, &c, 1) != 1) return answer;
    if (c == '\n') return answer;
    answer.push_back(c);
  }
  return answer;
}

}  // namespace murmurpad::testing

/*
 * Starts the target program with pipes as its standard input and output and speaks a line protocol
 * with it. Each public operation sends one line through request() and takes the next line from
 * next_line() as its answer. Answers carry no number, so they are matched to requests by order
 * alone, and calls must not overlap. A missing answer shows as nullopt, or as false from the
 * operations that return bool.
 */
#include "support/gtk_text_target.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/build_paths.hpp"
#include "support/hex_text.hpp"

extern char** environ;

namespace murmurpad::testing {
namespace {}  // namespace

GtkTextTarget::GtkTextTarget(bool accessibility_bridge) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies below lose the
  // flag and survive. A child holding the write end of its own input would never see it close.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // Inherited values are dropped so that the ones added below are the only entries of their
    // names.
    if (entry.starts_with("NO_AT_BRIDGE=") || entry.starts_with("LSAN_OPTIONS=")) continue;
    env.push_back(std::move(entry));
  }
  if (!accessibility_bridge) env.emplace_back("NO_AT_BRIDGE=1");
  env.push_back(std::string("LSAN_OPTIONS=") + kDesktopLeakOptions);
  std::vector<char*> envp;
  // These point into the strings of `env`, which must not change from here until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = kGtkTextTarget;
  char* argv[] = {program.data(), nullptr};
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed here, its exit ends the output pipe, and next_line() returns at
  // once instead of waiting out its limit.
  close(in[0]);
  close(out[1]);
  to_target_ = in[1];
  from_target_ = out[0];
  if (rc != 0) throw std::runtime_error("cannot start the GTK text target");
  auto ready = next_line(std::chrono::steady_clock::now() + std::chrono::seconds(20));
  if (ready != "ready") throw std::runtime_error("the GTK text target did not map its window");
}

GtkTextTarget::~GtkTextTarget() {
  if (pid_ > 0) {
    (void)request("quit", std::chrono::seconds(2));
    close(to_target_);
    int status = 0;
    // Allows 200 polls of 10 ms, about two seconds, for a normal exit. If the loop reaps the
    // child, the next waitpid answers -1 rather than 0, so no signal goes to a pid that is no
    // longer ours.
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  close(from_target_);
}

std::optional<std::string> GtkTextTarget::next_line(
    std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Checked before the deadline, so a line already received is returned even when time is up.
    // After reading "ok\nye" this returns "ok" and keeps "ye" for the next call.
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so less than one counts as none.
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{from_target_, POLLIN, 0};
    // A timeout or an interrupting signal goes round again, and the deadline check above decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(from_target_, chunk, sizeof chunk);
    // End of file or a read error: no further line can be expected from the target.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> GtkTextTarget::request(const std::string& line,
                                                  std::chrono::milliseconds limit) {
  const std::string sent = line + "\n";
  if (write(to_target_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
    return std::nullopt;
  }
  return next_line(std::chrono::steady_clock::now() + limit);
}

bool GtkTextTarget::focus(const std::string& widget) {
  return request("focus " + widget) == "ok";
}

bool GtkTextTarget::set_text(const std::string& widget, const std::string& text) {
  // Hex keeps spaces and line breaks in the text from splitting the request: "hi" for the entry is
  // sent as "set-text entry 6869".
  return request("set-text " + widget + " " + to_hex(text)) == "ok";
}

bool GtkTextTarget::select(int from, int to) {
  return request("select " + std::to_string(from) + " " + std::to_string(to)) == "ok";
}

bool GtkTextTarget::active() {
  // False also stands for a target that did not answer.
  return request("active") == "yes";
}

bool GtkTextTarget::iconify() {
  return request("iconify") == "ok";
}

std::optional<std::string> GtkTextTarget::text(const std::string& widget) {
  auto answer = request("text " + widget);
  if (!answer) return std::nullopt;
  return from_hex(*answer);
}

std::optional<std::string> GtkTextTarget::clipboard() {
  auto answer = request("clipboard");
  // "none" cannot be mistaken for a text, since "n" and "o" are not hex digits.
  if (!answer || *answer == "none") return std::nullopt;
  return from_hex(*answer);
}

bool GtkTextTarget::set_clipboard(const std::string& text) {
  return request("set-clipboard " + to_hex(text)) == "ok";
}

bool GtkTextTarget::set_secret_clipboard(const std::string& text) {
  // Differs from set_clipboard() only in the command word; how the text is marked is up to the
  // target.
  return request("set-clipboard-secret " + to_hex(text)) == "ok";
}

bool GtkTextTarget::set_clipboard_image(int width, int height) {
  return request("set-clipboard-image " + std::to_string(width) + " " + std::to_string(height)) ==
         "ok";
}

}  // namespace murmurpad::testing

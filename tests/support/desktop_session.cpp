#include "support/desktop_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "os/process.hpp"

extern char** environ;

namespace murmurpad::testing {
namespace {

using namespace std::chrono_literals;

// Reads one line from a descriptor, waiting at most `limit`; an empty answer means none came.
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + limit;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line.push_back(c);
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return line;
}

}  // namespace

DesktopSession::DesktopSession(DesktopOptions options) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // -displayfd picks a free display number and writes it to the descriptor once it listens.
  spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
         std::to_string(options.width) + "x" + std::to_string(options.height) + "x24", "-nolisten",
         "tcp", "-noreset", "+extension", "XInputExtension", "+extension", "XTEST"});
  close(pipe_fds[1]);
  std::string number = read_line(pipe_fds[0], 20s);
  close(pipe_fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  env_.emplace_back("DISPLAY", display_);
  env_.emplace_back("WAYLAND_DISPLAY", std::nullopt);
  env_.emplace_back("XDG_SESSION_TYPE", "x11");
  env_.emplace_back("GDK_BACKEND", "x11");
  // A user's desktop, not a build server: the output focus gate examines the focus.
  env_.emplace_back("CI", std::nullopt);
  // Without an accessibility bus GTK must not look for one (it would wait for it).
  if (options.accessibility_bus) {
    env_.emplace_back("NO_AT_BRIDGE", std::nullopt);
  } else {
    env_.emplace_back("NO_AT_BRIDGE", "1");
  }

  if (options.session_bus) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
           "--print-address=" + std::to_string(pipe_fds[1])});
    close(pipe_fds[1]);
    bus_address_ = read_line(pipe_fds[0], 10s);
    close(pipe_fds[0]);
    if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_address_);
  } else {
    env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  }

  if (options.accessibility_bus) {
    if (!options.session_bus) throw std::runtime_error("the accessibility bus needs a session bus");
    spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    wait_for_accessibility_bus();
  }

  if (options.window_manager) {
    spawn({"openbox", "--sm-disable"});
    wait_for_window_manager();
  }
}

DesktopSession::~DesktopSession() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    kill(*it, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(*it, &status, WNOHANG) != 0) break;
      if (i == 199) {
        kill(*it, SIGKILL);
        waitpid(*it, &status, 0);
      }
      std::this_thread::sleep_for(10ms);
    }
  }
}

pid_t DesktopSession::spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  // Standard error stays the test's, so a server that fails to start says why in the test log.
  // The pipes that servers report on are made without O_CLOEXEC, so they survive the exec.
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  children_.push_back(pid);
  return pid;
}

void DesktopSession::wait_for_window_manager() const {
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto probe = os::run_process({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    if (probe && probe->success() && probe->stdout_data.find("window id") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the window manager did not start");
}

void DesktopSession::wait_for_accessibility_bus() const {
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto probe = os::run_process({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                  "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    if (probe && probe->success() && probe->stdout_data.find("unix:") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the accessibility bus did not start");
}

bool DesktopSession::screenshot(const std::filesystem::path& png, const std::string& window) const {
  auto result = os::run_process({"import", "-display", display_, "-window", window, png.string()});
  return result && result->success() && std::filesystem::exists(png);
}

double non_background_share(const std::filesystem::path& png) {
  // A 64-colour histogram of the picture, sorted by count; the top entry is the background.
  auto result = os::run_process(
      {"convert", png.string(), "-colors", "64", "-format", "%c", "histogram:info:-"});
  if (!result || !result->success()) return 0;
  long total = 0;
  long top = 0;
  std::size_t pos = 0;
  const std::string& text = result->stdout_data;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    long count = std::strtol(text.c_str() + pos, nullptr, 10);
    total += count;
    top = std::max(top, count);
    pos = end + 1;
  }
  if (total == 0) return 0;
  return static_cast<double>(total - top) / static_cast<double>(total);
}

std::string pixel_colour(const std::filesystem::path& png, int x, int y) {
  const std::string at = "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
  auto result = os::run_process({"convert", png.string(), "-format", at, "info:-"});
  if (!result || !result->success() || result->stdout_data.size() < 6) return "";
  std::string colour = "#" + result->stdout_data.substr(0, 6);
  for (char& c : colour) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return colour;
}

}  // namespace murmurpad::testing

#include "support/desktop_session.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "os/process.hpp"

extern char** environ;

namespace murmurpad::testing {
namespace {

using namespace std::chrono_literals;

// A session bus configuration that also lets `users` connect, in a file of its own: the bus reads
// it as it starts.
std::string bus_config(const std::vector<unsigned>& users) {
  std::string path = (std::filesystem::temp_directory_path() / "murmurpad-bus-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  std::string text =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n  <include>/usr/share/dbus-1/session.conf</include>\n"
      "  <policy context=\"default\">\n";
  for (unsigned user : users) text += "    <allow user=\"" + std::to_string(user) + "\"/>\n";
  text += "  </policy>\n</busconfig>\n";
  write_file(path, text);
  return path;
}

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
  start(options);
}

DesktopSession::DesktopSession(DesktopOptions options, std::vector<std::string> environment)
    : server_environment_(std::move(environment)) {
  start(options);
}

void DesktopSession::set_env(const std::string& name, std::optional<std::string> value) {
  if (server_environment_) {
    std::erase_if(*server_environment_,
                  [&](const std::string& entry) { return entry.starts_with(name + "="); });
    if (value) server_environment_->push_back(name + "=" + *value);
  }
  env_.emplace_back(name, std::move(value));
}

void DesktopSession::start(const DesktopOptions& options) {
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
  set_env("DISPLAY", display_);
  set_env("WAYLAND_DISPLAY", std::nullopt);
  set_env("XDG_SESSION_TYPE", "x11");
  set_env("GDK_BACKEND", "x11");
  // A user's desktop, not a build server: the output focus gate examines the focus.
  set_env("CI", std::nullopt);
  // Without an accessibility bus GTK must not look for one (it would wait for it).
  if (options.accessibility_bus) {
    set_env("NO_AT_BRIDGE", std::nullopt);
  } else {
    set_env("NO_AT_BRIDGE", "1");
  }

  if (options.session_bus) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> bus = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--print-address=" + std::to_string(pipe_fds[1])};
    if (!options.bus_users.empty()) bus[1] = "--config-file=" + bus_config(options.bus_users);
    spawn(bus);
    close(pipe_fds[1]);
    bus_address_ = read_line(pipe_fds[0], 10s);
    close(pipe_fds[0]);
    for (const std::string& arg : bus) {
      if (arg.starts_with("--config-file=")) std::filesystem::remove(arg.substr(14));
    }
    if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    set_env("DBUS_SESSION_BUS_ADDRESS", bus_address_);
  } else {
    set_env("DBUS_SESSION_BUS_ADDRESS", "disabled:");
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
  if (options.compositor) {
    // picom follows a shaped window's new shape; xcompmgr keeps painting it within its earlier one.
    spawn({"picom", "--backend", "xrender", "--config", "/dev/null"});
    wait_for_compositor();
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
  std::vector<char*> environment;
  if (server_environment_) {
    for (std::string& entry : *server_environment_) environment.push_back(entry.data());
    environment.push_back(nullptr);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                        server_environment_ ? environment.data() : environ);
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

// A compositing manager owns the screen's _NET_WM_CM_S0 selection.
void DesktopSession::wait_for_compositor() const {
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) throw std::runtime_error("the X server is gone");
  const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
  auto deadline = std::chrono::steady_clock::now() + 15s;
  bool owned = false;
  while (!owned && std::chrono::steady_clock::now() < deadline) {
    owned = XGetSelectionOwner(display, selection) != None;
    if (!owned) std::this_thread::sleep_for(50ms);
  }
  XCloseDisplay(display);
  if (!owned) throw std::runtime_error("the compositing manager did not start");
}

namespace {

// The environment the program started with, before any test changed it.
const std::vector<std::string> kStartEnvironment = [] {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}();

// The start environment with HOME and the XDG folders in `home`, and the tests' data folders.
std::vector<std::string> environment_with_home(const std::filesystem::path& home) {
  const auto folders = home_variables(home);
  std::vector<std::string> entries;
  for (const std::string& entry : kStartEnvironment) {
    const std::string name = entry.substr(0, entry.find('='));
    if (std::ranges::none_of(folders, [&](const auto& f) { return f.first == name; })) {
      entries.push_back(entry);
    }
  }
  for (const auto& [name, value] : folders) entries.push_back(name + "=" + value);
  return entries;
}

// What one test may leave on a desktop that the next would feel: keys and buttons held down (a
// test that stopped between its press and its release), a lock modifier (Caps Lock) switched on,
// and the windows of a program that was just ended, until the window manager has let them go.
void hand_over(const DesktopSession& desktop) {
  Display* display = XOpenDisplay(desktop.display().c_str());
  if (display == nullptr) throw std::runtime_error("the shared desktop's X server is gone");
  char keys[32];
  XQueryKeymap(display, keys);
  for (int code = 0; code < 256; ++code) {
    if ((keys[code / 8] & (1 << (code % 8))) != 0) {
      XTestFakeKeyEvent(display, static_cast<unsigned>(code), False, CurrentTime);
    }
  }
  Window root_return = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &x, &y,
                &mask);
  const unsigned buttons[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
  for (unsigned button = 1; button <= 5; ++button) {
    if ((mask & buttons[button - 1]) != 0) {
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
  }
  XkbLockModifiers(display, XkbUseCoreKbd, 0xFF, 0);
  XSync(display, False);
  XCloseDisplay(display);

  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // "_NET_CLIENT_LIST(WINDOW): window id # 0x400030, ...", nothing after "#" when empty; no
    // such property without a window manager.
    auto clients =
        os::run_process({"xprop", "-display", desktop.display(), "-root", "_NET_CLIENT_LIST"});
    if (!clients || !clients->success() || clients->stdout_data.find("# 0x") == std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("windows of an ended program are still on the shared desktop");
}

struct SharedDesktop {
  explicit SharedDesktop(const DesktopOptions& wanted)
      : options(wanted), desktop(wanted, environment_with_home(home.path())) {}
  DesktopOptions options;
  TempDir home;
  DesktopSession desktop;
};

}  // namespace

DesktopSession& shared_desktop(DesktopOptions options) {
  static std::unique_ptr<SharedDesktop> shared;
  if (shared && shared->options == options) {
    hand_over(shared->desktop);
    return shared->desktop;
  }
  shared.reset();
  shared = std::make_unique<SharedDesktop>(options);
  return shared->desktop;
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

std::ostream& operator<<(std::ostream& out, const RootGeometry& g) {
  return out << g.width << "x" << g.height << " at (" << g.x << ", " << g.y << ")";
}

std::optional<RootGeometry> changed_area(const std::filesystem::path& before,
                                         const std::filesystem::path& after) {
  auto box = os::run_process({"convert", before.string(), after.string(), "-compose", "difference",
                              "-composite", "-colorspace", "gray", "-threshold", "2%", "-format",
                              "%@", "info:"});
  RootGeometry g;
  if (!box || !box->success() ||
      std::sscanf(box->stdout_data.c_str(), "%dx%d+%d+%d", &g.width, &g.height, &g.x, &g.y) != 4 ||
      g.width == 0) {
    return std::nullopt;
  }
  return g;
}

}  // namespace murmurpad::testing

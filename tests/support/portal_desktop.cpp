/*
 * Brings up a private desktop session for a test: a D-Bus daemon, then KWin or mutter without a
 * real screen, all with one temporary runtime directory. The constructor builds the children's
 * environment, starts each process once the one it depends on is ready, and last fills env_ with
 * the values that lead to the new session. Each started process is recorded in children_, and stop
 * ends them in reverse order and deletes the directory, both on destruction and when the start
 * fails halfway.
 */
#include "support/portal_desktop.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "support/build_paths.hpp"
#include "support/eventually.hpp"

extern char** environ;

namespace murmurpad::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Debian's kwin_wayland carries a file capability (for real-time scheduling) that a container
// may refuse to execute; a copy without it runs. Its built-in Qt platform plugin looks for a
// program of that name, so the copy keeps it.
fs::path kwin_without_capability(const fs::path& dir) {
  const fs::path copy = dir / "bin" / "kwin_wayland";
  fs::create_directories(copy.parent_path());
  // Copies the contents and the mode bits but not the extended attributes, where Linux keeps file
  // capabilities.
  fs::copy_file("/usr/bin/kwin_wayland", copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

// The line a child writes on the pipe, read within `limit`.
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1 && c == '\n') return line;
    if (n == 1) line.push_back(c);
    // End of file means that no writer is left, as when the child died early; the caller gets what
    // came so far, perhaps an empty string.
    if (n == 0) return line;
    if (n < 0 && errno != EINTR) return line;
  }
  return line;
}

// A desktop entry for the test's keyboard under KWin (support/kwin_keys.hpp) in the data folder
// of the test's HOME.
void trust_test_keyboard() {
  // An empty XDG_DATA_HOME counts as unset: with HOME=/tmp/h the entry lands in
  // /tmp/h/.local/share/applications. Neither variable is dropped from the children's environment
  // below, so KWin searches the same folder.
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const fs::path dir = (data != nullptr && *data != '\0')
                           ? fs::path(data)
                           : fs::path(home != nullptr ? home : "/") / ".local/share";
  fs::create_directories(dir / "applications");
  std::ofstream entry(dir / "applications" / "murmurpad-test-keyboard.desktop");
  // KWin finds a client's entry by its executable, so Exec has to be the very path that KwinKeys
  // starts.
  entry << "[Desktop Entry]\nType=Application\nName=Test keyboard\nNoDisplay=true\nExec="
        << kKwinKeys << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
}

}  // namespace

PortalDesktop::PortalDesktop(PortalCompositor compositor, bool xwayland) {
  std::string pattern = (fs::temp_directory_path() / "murmurpad-portal-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  runtime_ = pattern;
  ::chmod(runtime_.c_str(), 0700);
  // Clients accept an absolute path in WAYLAND_DISPLAY, so the test can connect although its own
  // XDG_RUNTIME_DIR is another directory. The compositors get only the file name and create the
  // socket in their runtime directory.
  const fs::path socket = runtime_ / "wayland-portal";
  const bool kde = compositor == PortalCompositor::kwin;

  // The session's environment, as the desktop's session start gives it to its services.
  const auto dropped = [](const std::string& entry) {
    // The "=" belongs to the match: "DISPLAY=:0" is dropped, while a variable such as
    // "DISPLAY_NAME=x" stays.
    for (const char* name :
         {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "XDG_CURRENT_DESKTOP=",
          "XDG_SESSION_TYPE=", "DBUS_SESSION_BUS_ADDRESS=", "GDK_BACKEND=", "QT_QPA_PLATFORM=",
          "NO_AT_BRIDGE="}) {
      if (entry.starts_with(name)) return true;
    }
    return false;
  };
  // Old values are left out rather than overridden, since a name that appears twice would leave it
  // to each program which one it reads. DISPLAY and GDK_BACKEND get no new value at all.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!dropped(*entry)) environment.emplace_back(*entry);
  }
  environment.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
  environment.push_back("XDG_SESSION_TYPE=wayland");
  environment.push_back(std::string("XDG_CURRENT_DESKTOP=") + (kde ? "KDE" : "GNOME"));
  environment.push_back("WAYLAND_DISPLAY=" + socket.string());
  // Plasma's session start tells Qt programs the session's platform.
  if (kde) environment.push_back("QT_QPA_PLATFORM=wayland");

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // pipe() sets no close-on-exec flag, so the daemon inherits the write end under the same number
  // and can print its address there. The parent closes its own copy before reading; otherwise a
  // daemon that died would never show as end of file.
  const pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--print-address=" + std::to_string(pipe_fds[1])},
                          environment, runtime_ / "bus.log");
  ::close(pipe_fds[1]);
  bus_address_ = read_line(pipe_fds[0], 10s);
  ::close(pipe_fds[0]);
  if (bus < 0 || bus_address_.empty()) abandon("dbus-daemon did not start");
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);

  if (kde) {
    // KWin offers its privileged protocols only to programs whose desktop entry names them,
    // found through KDE's service cache, which a session builds at its start.
    trust_test_keyboard();
    const pid_t cache = spawn({"kbuildsycoca5"}, environment, runtime_ / "sycoca.log");
    // KWin is started only after the cache is complete.
    if (cache > 0) ::waitpid(cache, nullptr, 0);
  }
  std::vector<std::string> argv;
  if (kde) {
    argv = {kwin_without_capability(runtime_).string(),
            "--virtual",
            "--no-lockscreen",
            "--width",
            "1280",
            "--height",
            "800",
            "--socket",
            socket.filename().string()};
  } else {
    argv = {"mutter",
            "--headless",
            "--wayland",
            "--virtual-monitor",
            "1280x800",
            "--wayland-display",
            socket.filename().string()};
    if (!xwayland) argv.push_back("--no-x11");
  }
  const pid_t server = spawn(argv, environment, runtime_ / "compositor.log");
  // Ends on the socket or on the compositor's exit, so a crash at the start does not cost the full
  // 30 seconds. Either one makes `up` true, which is why the socket is checked again below.
  const bool up = eventually(
      [&] {
        std::error_code ignored;
        return fs::is_socket(socket, ignored) || ::waitpid(server, nullptr, WNOHANG) == server;
      },
      30s, 20ms);
  if (!up || !fs::is_socket(socket)) {
    abandon(std::string(kde ? "kwin_wayland" : "mutter") + " did not start: " + log());
  }
  std::optional<std::string> display;
  if (xwayland) {
    // "Using public X11 display :6, (using :8 for managed services)", and its authority file.
    const std::string marker = "Using public X11 display ";
    std::string text;
    const bool told = eventually(
        [&] {
          text = read_file(runtime_ / "compositor.log").value_or("");
          return text.find(marker) != std::string::npos;
        },
        30s, 20ms);
    if (!told) abandon("mutter named no X display: " + log());
    const std::size_t start = text.find(marker) + marker.size();
    // For the line quoted above, `start` is at ":6" and the search stops at the comma, which gives
    // ":6".
    display = text.substr(start, text.find_first_of(", \n", start) - start);
    // The authority file's name ends in a varying suffix, so it is found by its prefix.
    for (const auto& entry : fs::directory_iterator(runtime_)) {
      if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
        env_.emplace_back("XAUTHORITY", entry.path().string());
      }
    }
  }
  // Without Xwayland `display` is empty, and DISPLAY is entered without a value, as GDK_BACKEND
  // is. These entries come after the last step that can call abandon.
  env_.emplace_back("DISPLAY", display);
  env_.emplace_back("WAYLAND_DISPLAY", socket.string());
  env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_address_);
  env_.emplace_back("XDG_SESSION_TYPE", "wayland");
  env_.emplace_back("XDG_CURRENT_DESKTOP", kde ? "KDE" : "GNOME");
  env_.emplace_back("GDK_BACKEND", std::nullopt);
  env_.emplace_back("NO_AT_BRIDGE", "1");
}

PortalDesktop::~PortalDesktop() {
  stop();
}

// A constructor that throws gets no destructor call, so the cleanup has to happen here. Callers
// put the log text into `why` beforehand, because stop deletes the logs.
void PortalDesktop::abandon(const std::string& why) {
  stop();
  throw std::runtime_error(why);
}

void PortalDesktop::stop() {
  env_.clear();
  // Last started, first stopped: the compositor goes while its bus still runs.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    ::kill(*it, SIGTERM);
    const pid_t child = *it;
    // Each child has 10 seconds to exit after SIGTERM before it is killed; the next one is
    // signalled only after that.
    if (!eventually([&] { return ::waitpid(child, nullptr, WNOHANG) == child; }, 10s, 20ms)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  std::error_code ignored;
  children_.clear();
  // Removed only after the children, which keep their logs and socket in it. The error is ignored
  // because this also runs in the destructor.
  fs::remove_all(runtime_, ignored);
}

// Returns -1 when the program cannot be started; otherwise the pid is also kept for stop.
pid_t PortalDesktop::spawn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, const fs::path& log) {
  // posix_spawnp wants null-terminated arrays of mutable char pointers. They point into these
  // copies, which must stay unchanged until the call returns.
  std::vector<std::string> args_copy = argv;
  std::vector<char*> args;
  for (std::string& arg : args_copy) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> env_copy = environment;
  std::vector<char*> env;
  for (std::string& entry : env_copy) env.push_back(entry.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Only standard error goes to the log; standard output remains the test's own.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  // A bare name such as "mutter" is looked up in PATH, while the KWin copy's path contains slashes
  // and is used as it is.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  children_.push_back(pid);
  return pid;
}

std::string PortalDesktop::log() const {
  std::string text;
  for (const char* name : {"compositor.log", "bus.log"}) {
    // A log that cannot be read leaves just its heading, so this works at any stage of the start.
    text += std::string("--- ") + name + "\n" + read_file(runtime_ / name).value_or("") + "\n";
  }
  return text;
}

}  // namespace murmurpad::testing

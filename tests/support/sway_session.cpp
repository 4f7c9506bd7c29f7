/*
 * Starts a headless sway as a child process, waits until its socket exists and then points this
 * process's environment at it. The constructor's order matters: the folder and configuration must
 * belong to the compositor's user before the spawn, and the variables change only once the socket
 * is there. The queries keep no state: each asks swaymsg for a new JSON tree and searches it depth
 * first. The destructor restores the variables, stops the child and then removes the folder.
 */
#include "support/sway_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "os/process.hpp"
#include "support/eventually.hpp"

extern char** environ;

namespace murmurpad::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kCompositorUser = 65534;

// The node of `tree` that has the focus, or null.
const nlohmann::json* focused_node(const nlohmann::json& tree) {
  // A node is tested before its children, and it need not be a window; focused_app() returns ""
  // for one that carries no application name.
  if (tree.value("focused", false)) return &tree;
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!tree.contains(children)) continue;
    for (const nlohmann::json& child : tree[children]) {
      if (const nlohmann::json* found = focused_node(child)) return found;
    }
  }
  return nullptr;
}

// How the window titled `name` is laid out under `tree`: "floating", "tiled", or empty when no
// window has that title.
std::string layout_of(const nlohmann::json& tree, const std::string& name, bool floating) {
  // Workspaces have names too, so a window titled "1" must not be confused with workspace "1". The
  // name can also be null, hence the string check.
  if (tree.value("type", "") != "workspace" && tree.contains("name") && tree["name"].is_string() &&
      tree["name"] == name) {
    return floating ? "floating" : "tiled";
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!tree.contains(children)) continue;
    for (const nlohmann::json& child : tree[children]) {
      // Once the path has gone through "floating_nodes", everything below counts as floating, even
      // a window reached through the "nodes" of a floating container.
      const bool inner = floating || std::string_view(children) == "floating_nodes";
      if (std::string found = layout_of(child, name, inner); !found.empty()) return found;
    }
  }
  return "";
}

// The node of the window titled `name` under `tree`, or null.
const nlohmann::json* window_named(const nlohmann::json& tree, const std::string& name) {
  // Same match as in layout_of(). The result points into `tree`, so the caller has to keep that
  // object alive while using it.
  if (tree.value("type", "") != "workspace" && tree.contains("name") && tree["name"].is_string() &&
      tree["name"] == name) {
    return &tree;
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!tree.contains(children)) continue;
    for (const nlohmann::json& child : tree[children]) {
      if (const nlohmann::json* found = window_named(child, name)) return found;
    }
  }
  return nullptr;
}

}  // namespace

SwaySession::SwaySession(SwayOptions options) {
  // mkdtemp replaces the X characters in place, so the string holds the real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "murmurpad-sway-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  runtime_ = pattern;
  const fs::path config = runtime_ / "config";
  {
    std::ofstream out(config);
    out << "output HEADLESS-1 resolution 1280x800\n";
    out << (options.xwayland ? "xwayland force\n" : "xwayland disable\n");
    // XWayland lets in only the compositor's user: root, the tests' clients' user, is added
    // before the display is told.
    if (options.xwayland) {
      // The name is written to a .part file and then moved, so whoever sees the "display" file
      // finds it complete, not still empty.
      const std::string display = (runtime_ / "display").string();
      out << "exec sh -c 'xhost +si:localuser:root && echo $DISPLAY > " << display << ".part && mv "
          << display << ".part " << display << "'\n";
    }
    for (const std::string& line : options.config) out << line << "\n";
  }
  // mkdtemp makes the folder for the current user alone; without the change of owner sway could
  // neither read its configuration nor create its sockets there.
  if (::chown(runtime_.c_str(), kCompositorUser, kCompositorUser) != 0 ||
      ::chown(config.c_str(), kCompositorUser, kCompositorUser) != 0 ||
      ::chmod(runtime_.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot hand " + runtime_.string() + " to the compositor's user");
  }
  const std::string uid = std::to_string(kCompositorUser);
  // setpriv and env each replace themselves with the next program, so the spawned pid ends up
  // being sway's own and signals reach it directly. "env -i" keeps the test's variables, such as
  // an outer WAYLAND_DISPLAY, away from the compositor.
  std::vector<std::string> argv = {"setpriv",
                                   "--reuid=" + uid,
                                   "--regid=" + uid,
                                   "--clear-groups",
                                   "env",
                                   "-i",
                                   "HOME=" + runtime_.string(),
                                   "XDG_RUNTIME_DIR=" + runtime_.string(),
                                   "WLR_BACKENDS=headless",
                                   "WLR_LIBINPUT_NO_DEVICES=1",
                                   "WLR_RENDERER=pixman",
                                   "PATH=/usr/bin:/bin",
                                   "sway",
                                   "-c",
                                   config.string()};
  // These pointers refer to the strings in argv, which must stay unchanged until the spawn; the
  // list has to end with a null pointer.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Kept in a file so that a failed start can quote it in the exception.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (runtime_ / "sway.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawnp(&pid_, "setpriv", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start sway");

  // The first socket sway opens in an empty runtime folder. Clients get its absolute path, so the
  // test's own XDG_RUNTIME_DIR need not change.
  const fs::path socket = runtime_ / "wayland-1";
  const bool up = eventually(
      [&] {
        std::error_code ignored;
        // The wait also ends when the child has exited, so a broken configuration fails at once
        // and not after 30 seconds.
        return fs::is_socket(socket, ignored) || ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      },
      30s, 20ms);
  // A true `up` may mean that the child exited, so the socket is checked once more.
  if (!up || !fs::is_socket(socket)) {
    throw std::runtime_error("sway did not start: " +
                             read_file(runtime_ / "sway.log").value_or("(no log)"));
  }
  // The session's variables as a Wayland session's login sets them: no toolkit is told a back end,
  // and without XWayland there is no X display.
  env_.emplace_back("WAYLAND_DISPLAY", socket.string());
  env_.emplace_back("XDG_SESSION_TYPE", "wayland");
  env_.emplace_back("GDK_BACKEND", std::nullopt);
  if (!options.xwayland) env_.emplace_back("DISPLAY", std::nullopt);
  if (options.xwayland) {
    // The file appears only after xhost has let root in, so X clients can connect from here on.
    if (!eventually([&] { return fs::exists(runtime_ / "display"); }, 30s, 20ms)) {
      throw std::runtime_error("sway's XWayland did not start");
    }
    // echo ends the name with a newline: ":0\n" becomes ":0".
    std::string display = read_file(runtime_ / "display").value_or("");
    while (!display.empty() && display.back() == '\n') display.pop_back();
    env_.emplace_back("DISPLAY", display);
  }
}

SwaySession::~SwaySession() {
  // The variables go back first, so that nothing is directed to a compositor that is shutting
  // down.
  env_.clear();
  // kill() with -1 would signal every process it may reach, so an unset pid must not get that far.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting for the exit also reaps the child, and the folder is removed only once sway has
    // stopped using it.
    if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s, 20ms)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(runtime_, ignored);
}

fs::path SwaySession::ipc_socket() const {
  for (const auto& entry : fs::directory_iterator(runtime_)) {
    // The rest of the name varies with the user and process, so only the prefix is compared.
    if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path();
  }
  return {};
}

bool SwaySession::focus(const std::string& app_id) const {
  const fs::path ipc = ipc_socket();
  if (ipc.empty()) return false;
  // sway reads the criterion as a regular expression. The exact comparison below confirms which
  // window got the focus, polling because the tree may lag behind the command.
  auto focused =
      os::run_process({"swaymsg", "-s", ipc.string(), "[app_id=\"" + app_id + "\"] focus"});
  return focused && focused->success() &&
         eventually([&] { return focused_app() == app_id; }, 10s, 20ms);
}

nlohmann::json SwaySession::tree() const {
  const fs::path ipc = ipc_socket();
  if (ipc.empty()) return nullptr;
  auto tree = os::run_process({"swaymsg", "-s", ipc.string(), "-t", "get_tree"});
  if (!tree || !tree->success()) return nullptr;
  // With exceptions off, malformed output gives a discarded value, which is turned into the null
  // that callers test for.
  nlohmann::json json = nlohmann::json::parse(tree->stdout_data, nullptr, false);
  return json.is_discarded() ? nlohmann::json(nullptr) : json;
}

std::optional<std::array<int, 4>> SwaySession::window_rect(const std::string& name) const {
  const nlohmann::json json = tree();
  const nlohmann::json* window = json.is_null() ? nullptr : window_named(json, name);
  if (window == nullptr || !window->contains("rect")) return std::nullopt;
  // The window's own content: its place inside the frame that sway draws around it.
  const nlohmann::json& frame = (*window)["rect"];
  // window_rect is relative to the frame: a frame at 100,50 with content at 2,28 gives 102,78.
  // Without a window_rect the frame's own position and size are used.
  const nlohmann::json content = window->value("window_rect", nlohmann::json::object());
  return std::array<int, 4>{frame.value("x", 0) + content.value("x", 0),
                            frame.value("y", 0) + content.value("y", 0),
                            content.value("width", frame.value("width", 0)),
                            content.value("height", frame.value("height", 0))};
}

bool SwaySession::screenshot(const fs::path& file) const {
  auto shot = os::run_process({"grim", file.string()});
  return shot && shot->success() && fs::exists(file);
}

std::string SwaySession::window_layout(const std::string& name) const {
  const nlohmann::json json = tree();
  return json.is_null() ? "" : layout_of(json, name, false);
}

std::string SwaySession::focused_app() const {
  const nlohmann::json json = tree();
  if (json.is_null()) return "";
  const nlohmann::json* node = focused_node(json);
  if (node == nullptr) return "";
  // X11 windows have no app_id string; their class stands in for it.
  if (node->contains("app_id") && (*node)["app_id"].is_string()) return (*node)["app_id"];
  if (node->contains("window_properties")) return (*node)["window_properties"].value("class", "");
  return "";
}

}  // namespace murmurpad::testing

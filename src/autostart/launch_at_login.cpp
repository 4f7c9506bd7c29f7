#include "autostart/launch_at_login.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include "commands/command_answer.hpp"
#include "host/plugin_entries.hpp"
#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "os/install_layout.hpp"

namespace murmurpad::autostart {
namespace {

namespace fs = std::filesystem;

// The Exec key's quoting: the argument in double quotes, with the characters that keep a special
// meaning inside them escaped by a backslash.
std::string quote_exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // A literal percent sign is written twice in an Exec value.
  std::string escaped;
  for (char c : quoted) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

// What the entry launches: the installed program by name where the PATH finds it, else the
// installed executable by its path. A program run from its build tree is not launched at login:
// the tree may be rebuilt elsewhere or removed, and the entry would then start nothing.
Result<fs::path> login_executable() {
  if (std::optional<fs::path> by_name = os::installed_launch_command()) return *by_name;
  const std::optional<fs::path> exe = os::running_executable();
  if (!exe) return fail("Failed to find the running executable");
  if (os::installed_data_dir()) return *exe;
  return fail("Launch at login needs an installed Murmurpad; this one runs from " +
              exe->parent_path().string());
}

// Whether the entry's main group switches it off, as desktop settings tools do: "Hidden=true" or
// "X-GNOME-Autostart-enabled=false". Only these exact keys of the "[Desktop Entry]" group count;
// localised forms, other keys that contain the words and the groups of actions do not.
std::string_view trim_entry_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool entry_switched_off(std::string_view text) {
  bool main_group = false;
  bool off = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      main_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!main_group || equals == std::string_view::npos) continue;
    const std::string_view key = trim_entry_blanks(line.substr(0, equals));
    const std::string_view value = trim_entry_blanks(line.substr(equals + 1));
    if (key == "Hidden") off = off || value == "true";
    if (key == "X-GNOME-Autostart-enabled") off = off || value == "false";
  }
  return off;
}

}  // namespace

Result<fs::path> autostart_entry_path() {
  auto config = os::xdg_config_home();
  if (!config) return fail("Failed to find the autostart directory: no home directory");
  return *config / "autostart" / (std::string(os::kAppIdentifier) + ".desktop");
}

std::string autostart_entry_text(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Murmurpad\n"
         "Comment=Voice dictation\n"
         "Exec=" +
         quote_exec_argument(executable.string()) +
         " --silent\n"
         "Icon=" +
         std::string(os::kAppIdentifier) +
         "\n"
         "Terminal=false\n"
         "StartupWMClass=" +
         std::string(os::kAppIdentifier) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<> enable_launch_at_login() {
  auto path = autostart_entry_path();
  if (!path) return fail(path.error());
  auto exe = login_executable();
  if (!exe) return fail(exe.error());
  std::error_code error;
  fs::create_directories(path->parent_path(), error);
  if (error) return fail("Failed to create the autostart directory: " + error.message());
  auto written = os::write_file_atomic(*path, autostart_entry_text(*exe), 0644);
  if (!written) return fail("Failed to write the autostart entry: " + written.error());
  return {};
}

Result<> disable_launch_at_login() {
  auto path = autostart_entry_path();
  if (!path) return fail(path.error());
  std::error_code error;
  fs::remove(*path, error);
  if (error) return fail("Failed to remove the autostart entry: " + error.message());
  return {};
}

Result<bool> launch_at_login_enabled() {
  auto path = autostart_entry_path();
  if (!path) return fail(path.error());
  std::error_code error;
  if (!fs::exists(*path, error)) return false;
  auto text = os::read_file(*path);
  if (!text) return fail("Failed to read the autostart entry: " + text.error().text);
  return !entry_switched_off(*text);
}

void register_autostart_plugin() {
  using enum host::PluginExecution;
  const std::array entries = {
      host::PluginEntry{"plugin:autostart|enable", "", kBlocking,
                        [](const commands::CommandArgs&) {
                          return commands::to_answer(enable_launch_at_login());
                        }},
      host::PluginEntry{"plugin:autostart|disable", "", kBlocking,
                        [](const commands::CommandArgs&) {
                          return commands::to_answer(disable_launch_at_login());
                        }},
      host::PluginEntry{"plugin:autostart|is_enabled", "", kBlocking,
                        [](const commands::CommandArgs&) {
                          return commands::to_answer(launch_at_login_enabled());
                        }},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::autostart

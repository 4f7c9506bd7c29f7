// The applications seen in use outside the installed ones: recorded once in
// discovered_apps.json with their icon, listed alone and merged with the installed applications.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>

#include "commands/command_bodies.hpp"
#include "log/log.hpp"
#include "styles/app_icons.hpp"
#include "styles/discovered_apps.hpp"
#include "styles/installed_apps.hpp"
#include "styles/style_command_groups.hpp"
#include "styles/style_command_support.hpp"
#include "styles/styles_log.hpp"
#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

// A system clock set before 1970 gives 0 here; a plain cast would wrap the negative count into a
// huge unsigned time.
std::uint64_t seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The process path fills both the id and the bundle id, so a discovered application is identified
// by its executable alone. Both the registration answer and the discovered list are built here,
// which keeps their records in one shape.
nlohmann::ordered_json discovered_entry(const std::string& process_path, const std::string& name,
                                        std::optional<std::string> icon) {
  return to_json(AppInfo{.id = process_path,
                         .name = name,
                         .bundle_id = process_path,
                         .icon_path = std::move(icon),
                         .is_installed = true});
}

// Only looks at what the icon directory already holds and extracts nothing, so listing stays
// cheap. An icon that is not cached leaves the field empty and is no error.
std::optional<std::string> icon_if_cached(const fs::path& icon_dir, const std::string& key) {
  if (!icon_cached(icon_dir, key)) return std::nullopt;
  return relative_icon_path(key);
}

// Records the application first and deals with its icon second. A path that was already known is
// answered with whatever icon is cached; only a new one goes through extraction. The answer
// carries the name given in this call, which may differ from the name stored at the first
// registration.
CommandAnswer register_app(const std::string& name, const std::string& process_path) {
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  // The record is on disk before any icon work starts, so an error answer about the icon directory
  // further down still leaves the application registered.
  AppIconResult<bool> added =
      register_discovered_app(discovered_apps_path(*data), name, process_path, seconds_now());
  if (!added) return commands::error_answer(added.error().display());
  if (!*added) {
    return commands::value_answer(
        discovered_entry(process_path, name, icon_if_cached(icon_dir_of(*data), process_path)));
  }
  log::info(kCommandsLogTarget, "Discovered new app: " + name + " (" + process_path + ")");
  AppIconResult<fs::path> icon_dir = prepared_icon_dir(*data);
  if (!icon_dir) return commands::error_answer(icon_dir.error().display());
  // The icon is optional: when none comes back, the entry is still answered, without an icon path.
  std::optional<std::string> icon = extract_icon_logged(
      *icon_dir, process_path, "Failed to extract icon for discovered app ", name);
  return commands::value_answer(discovered_entry(process_path, name, std::move(icon)));
}

// Answers in process path order, since the records come from a map with that key. One unreadable
// file turns the whole answer into an error.
CommandAnswer list_discovered() {
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  AppIconResult<std::vector<InstalledApp>> apps = list_discovered_apps(discovered_apps_path(*data));
  if (!apps) return commands::error_answer(apps.error().display());
  const fs::path icon_dir = icon_dir_of(*data);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const InstalledApp& app : *apps) {
    list.push_back(discovered_entry(app.path, app.name, icon_if_cached(icon_dir, app.path)));
  }
  return commands::value_answer(list);
}

// Merges installed and discovered applications into one list sorted by name. Either source failing
// gives an error answer, never a partial list.
CommandAnswer list_available() {
  AppIconResult<std::vector<InstalledApp>> installed = list_installed_apps();
  if (!installed) return commands::error_answer(installed.error().display());
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  AppIconResult<std::vector<InstalledApp>> discovered =
      list_discovered_apps(discovered_apps_path(*data));
  if (!discovered) return commands::error_answer(discovered.error().display());

  std::vector<InstalledApp> apps = std::move(*installed);
  // Holds each path already taken. An insert reports true only for a new path, so an application
  // found in both sources keeps its installed record, and the discovered one is dropped.
  std::unordered_set<std::string> paths;
  for (const InstalledApp& app : apps) paths.insert(app.path);
  for (InstalledApp& app : *discovered) {
    if (paths.insert(app.path).second) apps.push_back(std::move(app));
  }
  // Lower-cased once per entry; equal names keep their order, installed before discovered.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    // Sorting pairs of key and index leaves the records in place. With "Zed" at 0 and "atom" at 1
    // the pairs are ("zed", 0) and ("atom", 1), and the sorted indexes 1, 0 list atom first.
    order.emplace_back(unicode::to_lower(apps[i].name), i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [key, index] : order) list.push_back(to_json(apps[index]));
  return commands::value_answer(list);
}

// The longest process path taken, the system's own limit on a path (PATH_MAX).
constexpr std::size_t kMaxProcessPathLength = 4096;

// Why a process path cannot be recorded (the argument decoder has refused NUL already), or none.
std::optional<std::string> process_path_refusal(const std::string& path) {
  // The size is counted in bytes, not characters: 4096 passes and 4097 is refused. The message
  // gives the length and leaves out the overlong path itself.
  if (path.size() > kMaxProcessPathLength) {
    return "Invalid process path: " + std::to_string(path.size()) + " bytes, at most " +
           std::to_string(kMaxProcessPathLength) + " are allowed";
  }
  if (!path.starts_with('/')) return "Invalid process path: not an absolute path: " + path;
  return std::nullopt;
}

// Checks the arguments before any work is queued, so a blank or refused path is answered at once
// without file access. What passes goes to the blocking pool, because registering reads and writes
// files.
boost::asio::awaitable<CommandAnswer> register_discovered_app_body(AsyncCommandCall call) {
  const std::string name = call.args.get<std::string>("appName");
  const std::string process_path = call.args.get<std::string>("processPath");
  // Trimming serves this test only; the path goes on as given. One with a leading space, such as "
  // /usr/bin/foo", is therefore refused below as not absolute.
  if (unicode::trim(process_path).empty()) return answer_now(commands::null_answer());
  if (std::optional<std::string> refusal = process_path_refusal(process_path)) {
    return answer_now(commands::error_answer(*refusal));
  }
  // Both strings are captured by value, so the job owns them and does not depend on this
  // function's locals when it runs.
  auto job = [name, process_path] { return register_app(name, process_path); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_discovered_apps(AsyncCommandCall) {
  auto job = [] { return list_discovered(); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_all_available_apps(AsyncCommandCall) {
  auto job = [] { return list_available(); };
  return answer_on_blocking_pool(std::move(job));
}

}  // namespace

// The names in the table are the ones the commands are registered under. The table is static, so
// it outlives this call.
void register_discovered_app_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "register_discovered_app", .async_body = &register_discovered_app_body},
      {.name = "get_discovered_apps", .async_body = &get_discovered_apps},
      {.name = "get_all_available_apps", .async_body = &get_all_available_apps},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::styles

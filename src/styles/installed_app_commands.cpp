// The applications the style views offer: the installed ones, the presets of each scene type that
// are installed, an entry the user picks from disk, and their icons in the icon cache.
#include <fmt/format.h>

#include <array>

#include "commands/command_bodies.hpp"
#include "log/log.hpp"
#include "styles/app_icons.hpp"
#include "styles/desktop_entries.hpp"
#include "styles/installed_apps.hpp"
#include "styles/style_command_groups.hpp"
#include "styles/style_command_support.hpp"
#include "styles/styles_log.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

// Other leaves the switch with break and reaches the empty list at the end, as a value outside the
// enum would, so a caller can loop over the result without a special case.
std::vector<PresetApp> presets_of(SceneType type) {
  switch (type) {
    case SceneType::Personal:
      return preset_chat_apps();
    case SceneType::Work:
      return preset_work_apps();
    case SceneType::Coding:
      return preset_code_apps();
    case SceneType::Email:
      return preset_mail_apps();
    case SceneType::Other:
      break;
  }
  return {};
}

// Starts from an explicit array because a default-built JSON value is null: with no applications
// the front end gets [] and not null.
nlohmann::ordered_json entries_json(const std::vector<AppInfo>& apps) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const AppInfo& app : apps) list.push_back(to_json(app));
  return list;
}

// The first application one of the preset's names finds, by name or id.
std::optional<InstalledApp> find_preset(const std::vector<DesktopEntry>& entries,
                                        const PresetApp& preset) {
  // The preset's own name is tried over all the entries before the first alias, so a name match
  // late in the list beats an alias match near its start. Names and ids must match whole here,
  // apart from case; the partial matching of match_presets is not used.
  if (auto found = find_app_by_name(entries, preset.name)) return found;
  for (const std::string& alias : preset.aliases) {
    if (auto found = find_app_by_name(entries, alias)) return found;
  }
  return std::nullopt;
}

// Answers the whole listing in the order list_installed_apps sorted it. A listing error ends the
// command with its display text.
CommandAnswer scan() {
  AppIconResult<std::vector<InstalledApp>> apps = list_installed_apps();
  if (!apps) return commands::error_answer(apps.error().display());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const InstalledApp& app : *apps) list.push_back(to_json(app));
  return commands::value_answer(list);
}

// A failed listing does not show as an error here: match_installed_presets logs it and returns an
// empty list, which is answered as [].
CommandAnswer preset_names(SceneType type) {
  const std::vector<AppInfo> apps = match_installed_presets(presets_of(type));
  log::info(kCommandsLogTarget, fmt::format("Returning {} preset apps (without icons) for type {}",
                                            apps.size(), scene_type_log_text(type)));
  return commands::value_answer(entries_json(apps));
}

// Matches every type over one listing of the entries. The answer holds a key for "other" with an
// empty array, but after a failed listing the map is empty and the answer is {} without any type
// key.
CommandAnswer all_preset_names() {
  const std::map<SceneType, std::vector<AppInfo>> all = match_all_installed_presets();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [type, apps] : all) {
    log::info(kCommandsLogTarget,
              fmt::format("Returning {} preset apps (without icons) for type {}", apps.size(),
                          scene_type_log_text(type)));
    // The map iterates in the order of the SceneType values and ordered_json keeps insertion
    // order, so the keys come out in that same order on each call.
    out[std::string(scene_type_json_name(type))] = entries_json(apps);
  }
  return commands::value_answer(out);
}

// Unlike preset_names, this looks applications up with find_preset, so names must match whole and
// nothing tracks applications already taken: two presets that find the same entry give two items.
// The icon directory is prepared before any look-up, and a failure there is answered as an error.
CommandAnswer apps_with_icons(SceneType type) {
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  AppIconResult<fs::path> icon_dir = prepared_icon_dir(*data);
  if (!icon_dir) return commands::error_answer(icon_dir.error().display());
  const std::vector<PresetApp> presets = presets_of(type);
  log::info(kCommandsLogTarget, fmt::format("Found {} preset apps for type {}", presets.size(),
                                            scene_type_log_text(type)));
  // One listing serves every preset of the loop. A type without presets skips the listing and ends
  // with an empty array.
  const std::vector<DesktopEntry> entries =
      presets.empty() ? std::vector<DesktopEntry>() : all_desktop_entries();
  std::vector<AppInfo> apps;
  for (const PresetApp& preset : presets) {
    std::optional<InstalledApp> app = find_preset(entries, preset);
    if (!app) continue;
    // A cached icon is used as it is; otherwise the icon is extracted now. A failed extraction
    // leaves this empty, and the application is still answered, with a null icon_path.
    std::optional<std::string> icon =
        icon_cached(*icon_dir, app->bundle_id)
            ? relative_icon_path(app->bundle_id)
            : extract_icon_logged(*icon_dir, app->bundle_id, "Failed to extract icon for ",
                                  app->bundle_id);
    log::info(kCommandsLogTarget,
              fmt::format("Adding app: {} (bundle: {}) with icon_path: {}", app->name,
                          app->bundle_id, icon ? "Some(\"" + *icon + "\")" : "None"));
    // The log call above still reads the icon, so moving it into the AppInfo has to come after
    // that call.
    apps.push_back(AppInfo{.id = app->bundle_id,
                           .name = app->name,
                           .bundle_id = app->bundle_id,
                           .icon_path = std::move(icon),
                           .is_installed = true});
  }
  log::info(kCommandsLogTarget, fmt::format("Returning {} apps with icons for type {}", apps.size(),
                                            scene_type_log_text(type)));
  return commands::value_answer(entries_json(apps));
}

// Fills the icon cache for the presets of the four types that have any, and answers once the work
// is done, which is why "loading" is the constant false. Both counts are per preset: with 40
// presets, 12 of them installed and 10 icons ready, the answer is loaded_count 10 and total_count
// 40.
CommandAnswer init_icons() {
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  AppIconResult<fs::path> icon_dir = prepared_icon_dir(*data);
  if (!icon_dir) return commands::error_answer(icon_dir.error().display());
  std::vector<PresetApp> presets;
  // Other is left out of the list; presets_of would add nothing for it.
  for (SceneType type :
       {SceneType::Personal, SceneType::Work, SceneType::Coding, SceneType::Email}) {
    std::vector<PresetApp> of_type = presets_of(type);
    presets.insert(presets.end(), of_type.begin(), of_type.end());
  }
  const std::vector<DesktopEntry> entries = all_desktop_entries();
  std::uint64_t loaded = 0;
  for (const PresetApp& preset : presets) {
    std::optional<InstalledApp> app = find_preset(entries, preset);
    if (!app) continue;
    if (icon_cached(*icon_dir, app->bundle_id)) {
      // An icon that is already cached counts as loaded, so a second run reports the earlier
      // successes again without converting them.
      ++loaded;
      continue;
    }
    // Two results are nested here: the outer one tells whether the guarded call itself went
    // through, the inner one whether the icon was extracted. Both must hold to count; otherwise
    // the loop goes on to the next preset, so one bad icon does not stop the rest.
    auto converted = run_guarded([&] {
      return extract_app_icon(app->bundle_id, icon_file_path(*icon_dir, app->bundle_id));
    });
    if (converted && *converted) ++loaded;
  }
  nlohmann::ordered_json out;
  out["loading"] = false;
  out["loaded_count"] = loaded;
  // Counts every preset, installed or not, so loaded_count can stay below it although no
  // extraction failed.
  out["total_count"] = presets.size();
  return commands::value_answer(out);
}

// Has three kinds of answer: the relative icon path when the icon is cached or was just extracted,
// null when the extraction failed, and an error when the directories or the guarded call failed.
CommandAnswer app_icon(const std::string& id) {
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  // Created here too: a first call would otherwise have nowhere to write its icon.
  AppIconResult<fs::path> icon_dir = prepared_icon_dir(*data);
  if (!icon_dir) return commands::error_answer(icon_dir.error().display());
  // The cache is asked first, so a known icon is answered without a new conversion.
  if (icon_cached(*icon_dir, id)) return commands::string_to_json_response(relative_icon_path(id));
  auto converted = run_guarded([&] { return extract_app_icon(id, icon_file_path(*icon_dir, id)); });
  // The outer result has to be checked before it is dereferenced for the inner one below.
  if (!converted) return commands::error_answer("Task join error: " + converted.error());
  // An application without a usable icon is an ordinary case for the caller, so it is logged as a
  // warning and answered as null.
  if (!*converted) {
    log::warn(kCommandsLogTarget,
              fmt::format("Failed to extract icon for {}: {}", id, converted->error().display()));
    return commands::null_answer();
  }
  return commands::string_to_json_response(relative_icon_path(id));
}

// An entry file the user picked: its last name must end in ".desktop" exactly.
std::optional<InstalledApp> picked_entry(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  // The slashes were dropped because a path such as "/a/b.desktop/" has an empty last name and
  // therefore no extension; the size test keeps the root "/" from becoming an empty path.
  const fs::path file(path);
  // The comparison is case-sensitive and sees just the last extension: "x.desktop" passes, while
  // "x.DESKTOP", "x.desktop.bak" and a file named ".desktop", which has no extension, are refused.
  if (file.extension() != ".desktop") return std::nullopt;
  return read_app_bundle(file);
}

// A path that is no readable entry is answered with null before the data directory is touched. If
// just the icon fails, the application is still answered, with a null icon_path.
CommandAnswer app_from_path(const std::string& path) {
  std::optional<InstalledApp> app = picked_entry(path);
  if (!app) return commands::null_answer();
  Result<fs::path> data = command_data_dir();
  if (!data) return commands::error_answer(data.error());
  AppIconResult<fs::path> icon_dir = prepared_icon_dir(*data);
  if (!icon_dir) return commands::error_answer(icon_dir.error().display());
  // Always converted: the user may have picked the entry because its icon changed.
  std::optional<std::string> icon = extract_icon_logged(
      *icon_dir, app->bundle_id, "Failed to extract icon for browsed app ", app->name);
  return commands::value_answer(to_json(AppInfo{.id = app->bundle_id,
                                                .name = app->name,
                                                .bundle_id = app->bundle_id,
                                                .icon_path = std::move(icon),
                                                .is_installed = true}));
}

// This and the handlers below are plain functions, not coroutines: their bodies run at the call
// itself and hand back the awaitable of a helper. A job must therefore own what it uses, since the
// handler's locals and its `call` are gone before the job has to be finished.
boost::asio::awaitable<CommandAnswer> scan_installed_apps(AsyncCommandCall) {
  auto job = [] { return scan(); };
  return answer_on_blocking_pool(std::move(job));
}

// The type is parsed before any job is made, so a bad typeId is answered at once with the parse
// error.
boost::asio::awaitable<CommandAnswer> get_preset_app_names(AsyncCommandCall call) {
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  if (!type) return answer_now(commands::error_answer(type.error()));
  log::info(kCommandsLogTarget,
            "get_preset_app_names called for type: " + scene_type_log_text(*type));
  // "other" has no presets: nothing to scan for.
  if (*type == SceneType::Other) {
    return answer_now(commands::value_answer(nlohmann::ordered_json::array()));
  }
  // The plain enum value is copied out of the result so that the job captures it by value.
  const SceneType chosen = *type;
  auto job = [chosen] { return preset_names(chosen); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_all_preset_app_names(AsyncCommandCall) {
  log::info(kCommandsLogTarget, "get_all_preset_app_names called");
  auto job = [] { return all_preset_names(); };
  return answer_on_blocking_pool(std::move(job));
}

// Other gets no early answer here. Its job still prepares the icon directory, so a directory error
// can be answered for it too; otherwise the result is an empty array.
boost::asio::awaitable<CommandAnswer> get_apps_with_icons(AsyncCommandCall call) {
  Result<SceneType> type = scene_type_argument(call.args, "typeId", call.name);
  if (!type) return answer_now(commands::error_answer(type.error()));
  log::info(kCommandsLogTarget,
            "get_apps_with_icons called for type: " + scene_type_log_text(*type));
  const SceneType chosen = *type;
  auto job = [chosen] { return apps_with_icons(chosen); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> init_app_icons(AsyncCommandCall) {
  auto job = [] { return init_icons(); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_app_icon(AsyncCommandCall call) {
  // Copied out of the arguments and captured by value, because `call` ends with this function.
  const std::string id = call.args.get<std::string>("bundleId");
  auto job = [id] { return app_icon(id); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> get_app_from_path(AsyncCommandCall call) {
  const std::string path = call.args.get<std::string>("path");
  auto job = [path] { return app_from_path(path); };
  return answer_on_blocking_pool(std::move(job));
}

}  // namespace

// Ties each command name to its handler. The table has static storage, so its entries stay valid
// after this function returns.
void register_installed_app_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "scan_installed_apps", .async_body = &scan_installed_apps},
      {.name = "get_preset_app_names", .async_body = &get_preset_app_names},
      {.name = "get_all_preset_app_names", .async_body = &get_all_preset_app_names},
      {.name = "get_apps_with_icons", .async_body = &get_apps_with_icons},
      {.name = "init_app_icons", .async_body = &init_app_icons},
      {.name = "get_app_icon", .async_body = &get_app_icon},
      {.name = "get_app_from_path", .async_body = &get_app_from_path},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::styles

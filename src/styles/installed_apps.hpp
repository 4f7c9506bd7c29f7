// The installed applications (their desktop entries), found by name and matched against the
// preset application lists of the types.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "styles/app_icon_error.hpp"
#include "styles/desktop_entries.hpp"
#include "styles/preset_apps.hpp"
#include "styles/scene_type.hpp"

namespace murmurpad::styles {

struct InstalledApp {
  std::string name;
  std::string bundle_id;  // the desktop id without ".desktop"; a discovered app's process path
  std::string path;       // the entry file; a discovered app's process path

  bool operator==(const InstalledApp&) const = default;
};

// An application entry answered to the front end.
struct AppInfo {
  std::string id;
  std::string name;
  std::optional<std::string> bundle_id;
  std::optional<std::string> icon_path;
  bool is_installed = true;

  bool operator==(const AppInfo&) const = default;
};

nlohmann::ordered_json to_json(const InstalledApp& app);
nlohmann::ordered_json to_json(const AppInfo& app);

// The entry file at `path` (one the user picked); none when it is no valid desktop entry.
std::optional<InstalledApp> read_app_bundle(const std::filesystem::path& path);

// The entries meant for application lists, sorted by lower-cased name (UTF-8 bytes, stable).
AppIconResult<std::vector<InstalledApp>> list_installed_apps();

// The first entry whose name, else whose id, equals `name` ignoring case; entries kept out of
// application lists are found too.
std::optional<InstalledApp> find_app_by_name(const std::string& name);
// The same over entries already listed, so that one listing serves many look-ups.
std::optional<InstalledApp> find_app_by_name(const std::vector<DesktopEntry>& entries,
                                             const std::string& name);

// For each preset entry, the first installed application its name or aliases find: exactly by
// name, else as a part of an installed name. Uninstallers and applications already taken are
// passed over.
std::vector<AppInfo> match_installed_presets(const std::vector<PresetApp>& presets);
// The same for every type over one listing; "other" maps to an empty list.
std::map<SceneType, std::vector<AppInfo>> match_all_installed_presets();

// The preset matching over an already listed set (sorted as list_installed_apps sorts).
std::map<SceneType, std::vector<AppInfo>> match_all_presets(
    const std::vector<InstalledApp>& installed);

}  // namespace murmurpad::styles

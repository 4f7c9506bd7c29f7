/*
 * Turns desktop entries into the application list and matches preset names against it. A listing
 * drops the unlisted entries and sorts the rest; Candidates then holds the lower-cased names of
 * that list, and match_presets walks the presets over it, taking each application at most once per
 * call. The look-up by name works on the raw entries instead, so it also finds unlisted ones. A
 * listing failure inside the matching functions is logged and becomes an empty result, so their
 * callers cannot tell it from no match.
 */
#include "styles/installed_apps.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "log/log.hpp"
#include "styles/desktop_entries.hpp"
#include "styles/styles_log.hpp"
#include "unicode/text.hpp"

namespace murmurpad::styles {
namespace {

// Searched for anywhere inside the lower-cased name, so the words here have to be lower case
// themselves. Any name that contains one is passed over: "Uninstall Notes" as well as "Notes
// Remover".
constexpr std::array<std::string_view, 5> kUninstallerWords{"卸载", "uninstall", "uninst",
                                                            "remove", "delete"};

InstalledApp app_of(const DesktopEntry& entry) {
  return InstalledApp{.name = entry.name, .bundle_id = entry.id, .path = entry.path};
}

// The installed list with its lower-cased names, computed once per matching.
struct Candidates {
  // Index i means the same application in `installed` and in `lower`, so both must keep the order
  // of `apps`.
  explicit Candidates(const std::vector<InstalledApp>& apps) : installed(apps) {
    lower.reserve(apps.size());
    for (const InstalledApp& app : apps) lower.push_back(unicode::to_lower(app.name));
    // Plain assignment lets a later equal name replace an earlier one: with "Mail" at 3 and "mail"
    // at 4, the key "mail" leads to 4.
    for (std::size_t i = 0; i < apps.size(); ++i) by_name[lower[i]] = i;
  }

  bool is_uninstaller(std::size_t i) const {
    return std::any_of(kUninstallerWords.begin(), kUninstallerWords.end(),
                       [&](std::string_view word) { return lower[i].find(word) != std::string::npos; });
  }

  // A reference, not a copy: the list passed to the constructor has to outlive this object and
  // stay unchanged.
  const std::vector<InstalledApp>& installed;
  std::vector<std::string> lower;
  std::unordered_map<std::string, std::size_t> by_name;  // the later of equal names
};

// Looks for an installed application whose whole name equals the candidate, then for one that
// contains it. An exact hit settles the question: when it is an uninstaller or already taken, the
// result is none and no partial match is tried, so the caller moves on to the next alias.
std::optional<std::size_t> accept_candidate(const Candidates& c, const std::string& candidate,
                                            const std::set<std::string>& seen) {
  const std::string key = unicode::to_lower(candidate);
  auto usable = [&](std::size_t i) {
    return !c.is_uninstaller(i) && !seen.contains(c.installed[i].bundle_id);
  };
  if (auto exact = c.by_name.find(key); exact != c.by_name.end()) {
    if (usable(exact->second)) return exact->second;
    return std::nullopt;
  }
  // The first usable name that contains the key wins, so the order of the list decides: "notes"
  // takes "My Notes" before "Notes Plus" in a sorted list.
  for (std::size_t i = 0; i < c.installed.size(); ++i) {
    if (usable(i) && c.lower[i].find(key) != std::string::npos) return i;
  }
  return std::nullopt;
}

// The result follows the order of the presets, with at most one application for each; a preset
// that finds nothing is left out. `seen` starts empty on each call, so the same application may
// appear under two types but not twice under one.
std::vector<AppInfo> match_presets(const Candidates& c, const std::vector<PresetApp>& presets) {
  std::vector<AppInfo> matched;
  std::set<std::string> seen;
  for (const PresetApp& preset : presets) {
    std::vector<const std::string*> candidates{&preset.name};
    for (const std::string& alias : preset.aliases) candidates.push_back(&alias);
    for (const std::string* candidate : candidates) {
      auto accepted = accept_candidate(c, *candidate, seen);
      if (!accepted) continue;
      const InstalledApp& app = c.installed[*accepted];
      seen.insert(app.bundle_id);
      matched.push_back(AppInfo{.id = app.bundle_id,
                                .name = app.name,
                                .bundle_id = app.bundle_id,
                                .icon_path = std::nullopt,
                                .is_installed = true});
      // One application per preset is enough: the remaining aliases are not tried after a hit.
      break;
    }
  }
  return matched;
}

}  // namespace

nlohmann::ordered_json to_json(const InstalledApp& app) {
  nlohmann::ordered_json out;
  out["name"] = app.name;
  out["bundle_id"] = app.bundle_id;
  out["path"] = app.path;
  return out;
}

nlohmann::ordered_json to_json(const AppInfo& app) {
  nlohmann::ordered_json out;
  out["id"] = app.id;
  out["name"] = app.name;
  // A missing value is written as an explicit null, so the key is present in every answer.
  out["bundle_id"] = app.bundle_id ? nlohmann::ordered_json(*app.bundle_id) : nullptr;
  out["icon_path"] = app.icon_path ? nlohmann::ordered_json(*app.icon_path) : nullptr;
  out["is_installed"] = app.is_installed;
  return out;
}

// `listed` is not looked at, so an entry kept out of application lists can still be picked by its
// file.
std::optional<InstalledApp> read_app_bundle(const std::filesystem::path& path) {
  auto entry = desktop_entry_from_file(path);
  if (!entry) return std::nullopt;
  return app_of(*entry);
}

// Sorts pairs of lower-cased name and index, so each name is lowered once and not at every
// comparison.
AppIconResult<std::vector<InstalledApp>> list_installed_apps() {
  std::vector<InstalledApp> apps;
  for (const DesktopEntry& entry : all_desktop_entries()) {
    if (!entry.listed) continue;
    apps.push_back(app_of(entry));
  }
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) order.emplace_back(unicode::to_lower(apps[i].name), i);
  // Only the names are compared; the stable sort leaves equal names in the order of the entries.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InstalledApp> sorted;
  sorted.reserve(apps.size());
  // Each index occurs once in `order`, so no application is moved from twice.
  for (const auto& [key, index] : order) sorted.push_back(std::move(apps[index]));
  return sorted;
}

// Lists all the entries again on each call; for several names, list once and use the overload
// below.
std::optional<InstalledApp> find_app_by_name(const std::string& name) {
  return find_app_by_name(all_desktop_entries(), name);
}

// Name and id are tested together for each entry, so an earlier entry that matches by id wins over
// a later one that matches by name.
std::optional<InstalledApp> find_app_by_name(const std::vector<DesktopEntry>& entries,
                                             const std::string& name) {
  const std::string key = unicode::to_lower(name);
  for (const DesktopEntry& entry : entries) {
    if (unicode::to_lower(entry.name) == key || unicode::to_lower(entry.id) == key) {
      return app_of(entry);
    }
  }
  return std::nullopt;
}

std::vector<AppInfo> match_installed_presets(const std::vector<PresetApp>& presets) {
  auto installed = list_installed_apps();
  if (!installed) {
    log::warn(kCommandsLogTarget, "Failed to scan installed apps: " + installed.error().display());
    return {};
  }
  // The temporary Candidates refers to `installed`, which lives until the function returns.
  return match_presets(Candidates(*installed), presets);
}

std::map<SceneType, std::vector<AppInfo>> match_all_presets(
    const std::vector<InstalledApp>& installed) {
  // Built once and shared by the four matchings below; each of them still starts with no
  // application taken.
  const Candidates candidates(installed);
  std::map<SceneType, std::vector<AppInfo>> all;
  all[SceneType::Personal] = match_presets(candidates, preset_chat_apps());
  all[SceneType::Work] = match_presets(candidates, preset_work_apps());
  all[SceneType::Coding] = match_presets(candidates, preset_code_apps());
  all[SceneType::Email] = match_presets(candidates, preset_mail_apps());
  // Gives Other its key, so a caller that iterates the map sees every type.
  all[SceneType::Other] = {};
  return all;
}

// After a failed listing the map has no keys at all, not even the one for Other.
std::map<SceneType, std::vector<AppInfo>> match_all_installed_presets() {
  auto installed = list_installed_apps();
  if (!installed) {
    log::warn(kCommandsLogTarget, "Failed to scan installed apps: " + installed.error().display());
    return {};
  }
  log::info(kCommandsLogTarget, "Scanned " + std::to_string(installed->size()) +
                                    " installed apps for all preset matching");
  return match_all_presets(*installed);
}

}  // namespace murmurpad::styles

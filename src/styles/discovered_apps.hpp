// discovered_apps.json in the application-data directory: the applications the user was seen
// working in, keyed by process path. Entries are only ever added.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <map>
#include <vector>

#include "json/strict_reader.hpp"
#include "styles/app_icon_error.hpp"
#include "styles/installed_apps.hpp"

namespace murmurpad::styles {

struct DiscoveredApp {
  std::string name;
  std::string process_path;
  std::uint64_t discovered_at = 0;  // seconds since the epoch of the first registration

  bool operator==(const DiscoveredApp&) const = default;
};

// By process path, in key order, so the file is written in a stable order.
using DiscoveredApps = std::map<std::string, DiscoveredApp>;

Result<DiscoveredApp> decode_json(const json::Value& value, json::As<DiscoveredApp>);

// The file's text: one record per application under its process path, in key order.
std::string discovered_apps_text(const DiscoveredApps& apps);

std::filesystem::path discovered_apps_path(const std::filesystem::path& app_data_dir);

// An empty map when the file is missing; Io or Json when it cannot be read as the map.
AppIconResult<DiscoveredApps> load_discovered_apps(const std::filesystem::path& file);
// One record per entry: name, and the process path as both id and path.
AppIconResult<std::vector<InstalledApp>> list_discovered_apps(const std::filesystem::path& file);

// Adds the application unless its process path is blank or already known, under the file's
// lock, so concurrent registrations never lose one another. True when it was added. The file is
// replaced atomically with mode 0600.
AppIconResult<bool> register_discovered_app(const std::filesystem::path& file, std::string name,
                                            std::string process_path, std::uint64_t now_seconds);

}  // namespace murmurpad::styles

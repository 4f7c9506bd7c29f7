/*
 * Keeps the discovered applications as a JSON object on disk, with process paths as keys. Loading,
 * listing and registering go through the file's lock, while the helpers ending in "_unlocked"
 * expect the caller to hold it. Registration does its read, duplicate check and write under one
 * lock, so two callers cannot both start from the same old content.
 */
#include "styles/discovered_apps.hpp"

#include "json/writer.hpp"
#include "os/atomic_file.hpp"
#include "styles/style_files.hpp"
#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

// A missing record becomes an empty map, so the first registration needs no file to exist. A read
// failure stays an error and is not taken for an empty map.
AppIconResult<DiscoveredApps> load_discovered_apps_unlocked(const fs::path& file) {
  auto stored = read_style_record<DiscoveredApps>(file);
  if (!stored) return std::unexpected(AppIconError::io(std::move(stored.error())));
  return std::move(*stored).value_or(DiscoveredApps{});
}

AppIconResult<bool> add_unlocked(const fs::path& file, std::string name, std::string process_path,
                                 std::uint64_t now_seconds) {
  // Uses the loader without locking because the lock is already held here.
  auto apps = load_discovered_apps_unlocked(file);
  if (!apps) return std::unexpected(std::move(apps.error()));
  // The first registration wins: a known path keeps its stored name and time, and the file is not
  // rewritten.
  if (apps->contains(process_path)) return false;
  apps->emplace(process_path, DiscoveredApp{.name = std::move(name),
                                            .process_path = process_path,
                                            .discovered_at = now_seconds});
  // True is returned only once the new text has been written; a failed write is reported as an Io
  // error.
  if (auto written = write_style_file(file, discovered_apps_text(*apps)); !written) {
    return std::unexpected(AppIconError::io(written.error().cause));
  }
  return true;
}

}  // namespace

// The field names must stay the same as those discovered_apps_text writes, or stored files stop
// loading.
Result<DiscoveredApp> decode_json(const json::Value& value, json::As<DiscoveredApp>) {
  json::Record r(value, "DiscoveredApp");
  DiscoveredApp app{.name = r.field<std::string>("name"),
                    .process_path = r.field<std::string>("process_path"),
                    .discovered_at = r.field<std::uint64_t>("discovered_at")};
  return r.finish(std::move(app));
}

std::string discovered_apps_text(const DiscoveredApps& apps) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, app] : apps) {
    nlohmann::ordered_json record;
    record["name"] = app.name;
    record["process_path"] = app.process_path;
    record["discovered_at"] = app.discovered_at;
    out[key] = std::move(record);
  }
  return json::to_pretty(out);
}

fs::path discovered_apps_path(const fs::path& app_data_dir) {
  return app_data_dir / "discovered_apps.json";
}

AppIconResult<DiscoveredApps> load_discovered_apps(const fs::path& file) {
  return with_style_file_lock(file, [&] { return load_discovered_apps_unlocked(file); });
}

AppIconResult<std::vector<InstalledApp>> list_discovered_apps(const fs::path& file) {
  auto apps = load_discovered_apps(file);
  if (!apps) return std::unexpected(std::move(apps.error()));
  std::vector<InstalledApp> listed;
  listed.reserve(apps->size());
  for (const auto& [key, app] : *apps) {
    listed.push_back(
        InstalledApp{.name = app.name, .bundle_id = app.process_path, .path = app.process_path});
  }
  return listed;
}

AppIconResult<bool> register_discovered_app(const fs::path& file, std::string name,
                                            std::string process_path, std::uint64_t now_seconds) {
  // Tested before locking, so a blank path never touches the file.
  if (unicode::trim(process_path).empty()) return false;
  return with_style_file_lock(file, [&]() -> AppIconResult<bool> {
    return add_unlocked(file, std::move(name), std::move(process_path), now_seconds);
  });
}

}  // namespace murmurpad::styles

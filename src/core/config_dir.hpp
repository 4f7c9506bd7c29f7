// Resolution of the settings directory. Only resolve_config_dir and resolve_app_config_dir
// honour MURMUR_PAD_TEST_CONFIG_DIR (when set and valid UTF-8).
#pragma once

#include <filesystem>

#include "core/host_dirs.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// The override, else hosts.data_dir(); created when missing. Failures:
// "Failed to create test config directory: <cause>" / "Failed to create config directory: <cause>".
Result<std::filesystem::path> resolve_config_dir(const HostDirs& hosts);
// The same with a normal directory the caller already resolved.
Result<std::filesystem::path> resolve_config_dir(const std::filesystem::path& normal_dir);

// The override, else the application-data directory; created when missing. Without a home
// directory: "Could not find app data directory: unknown path".
Result<std::filesystem::path> resolve_app_config_dir();

// The application-data directory without the override and without creating it.
// Failure: "Failed to get app data dir: unknown path".
Result<std::filesystem::path> app_data_dir();
// Failure: "Failed to get app data directory: unknown path".
Result<std::filesystem::path> app_data_dir_from_state();

// Creates the path with missing parents unless something exists there;
// failure: "Failed to create <label>: <cause>".
Result<> ensure_directory(const std::filesystem::path& path, std::string_view label);

}  // namespace murmurpad::core

/*
 * Maps a base-directory name to a path by exact, case-sensitive comparison; directories that may
 * be absent are turned into errors here.
 */
#include "plugins/base_directory.hpp"

#include <optional>
#include <string>

#include "frontend/scopes.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;

// Names the directory in the error, so "AppLog" without a path gives "Failed to get AppLog dir:
// unknown path".
Result<fs::path> known(std::optional<fs::path> dir, std::string_view name) {
  if (!dir) return fail("Failed to get " + std::string(name) + " dir: unknown path");
  return std::move(*dir);
}

}  // namespace

Result<fs::path> resolve_base_directory(std::string_view name) {
  if (name == "AppData") return frontend::app_data_directory();
  if (name == "Resource") return frontend::resource_directory();
  if (name == "AppCache") return known(os::app_cache_dir(os::kAppIdentifier), name);
  if (name == "AppLog") return known(os::app_log_dir(os::kAppIdentifier), name);
  return fail("unknown base directory: " + std::string(name));
}

}  // namespace murmurpad::plugins

/*
 * Decides which directory holds the settings and creates it when needed. Each resolve function
 * asks for the test override first and otherwise ensures its own normal directory. The two
 * app_data_dir functions skip both steps and differ from each other only in their error text.
 */
#include "core/config_dir.hpp"

#include <optional>
#include <string>

#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "os/env.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTestConfigDirVariable = "MURMUR_PAD_TEST_CONFIG_DIR";

// The test override, ensured, when the variable is set to valid UTF-8.
std::optional<Result<fs::path>> test_config_dir() {
  // Three outcomes: nullopt means no override, a failure means the override could not be created,
  // and a path means use it.
  auto value = os::env_utf8(kTestConfigDirVariable);
  if (!value) return std::nullopt;
  fs::path dir(*value);
  if (auto ensured = ensure_directory(dir, "test config directory"); !ensured) {
    return fail(ensured.error());
  }
  return dir;
}

Result<fs::path> ensured_config_dir(fs::path dir) {
  if (auto ensured = ensure_directory(dir, "config directory"); !ensured)
    return fail(ensured.error());
  return dir;
}

}  // namespace

Result<> ensure_directory(const fs::path& path, std::string_view label) {
  // If the existence check itself fails, exists() returns false, so creation is tried and its
  // error is the one reported.
  std::error_code ec;
  // Whatever already exists there is accepted as it is, directory or not.
  if (fs::exists(path, ec)) return {};
  if (Result<> made = os::create_private_dirs(path); !made) {
    return fail("Failed to create " + std::string(label) + ": " + made.error());
  }
  return {};
}

Result<fs::path> resolve_config_dir(const HostDirs& hosts) {
  // A failed override is returned too, so a test run with an unusable directory does not fall
  // through to the user's real settings.
  if (auto override_dir = test_config_dir()) return std::move(*override_dir);
  return ensured_config_dir(hosts.data_dir());
}

Result<fs::path> resolve_config_dir(const fs::path& normal_dir) {
  if (auto override_dir = test_config_dir()) return std::move(*override_dir);
  return ensured_config_dir(normal_dir);
}

Result<fs::path> resolve_app_config_dir() {
  if (auto override_dir = test_config_dir()) return std::move(*override_dir);
  auto dir = os::app_data_dir(os::kAppIdentifier);
  if (!dir) return fail("Could not find app data directory: unknown path");
  return ensured_config_dir(std::move(*dir));
}

Result<fs::path> app_data_dir() {
  auto dir = os::app_data_dir(os::kAppIdentifier);
  if (!dir) return fail("Failed to get app data dir: unknown path");
  return std::move(*dir);
}

Result<fs::path> app_data_dir_from_state() {
  auto dir = os::app_data_dir(os::kAppIdentifier);
  if (!dir) return fail("Failed to get app data directory: unknown path");
  return std::move(*dir);
}

}  // namespace murmurpad::core

/*
 * Collects the application's own root folders and tidies each in turn, logging the counts and
 * failures returned for it. A failure becomes a warning and the loop goes on to the next root.
 */
#include "core/private_folders.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "os/env.hpp"
#include "os/private_tree.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> own_folders() {
  std::vector<fs::path> roots;
  // Takes an optional so that a directory that cannot be determined is simply skipped; an empty
  // path must not become a root to tidy either.
  const auto add = [&roots](std::optional<fs::path> dir) {
    if (dir && !dir->empty()) roots.push_back(std::move(*dir));
  };
  add(os::app_data_dir(os::kAppIdentifier));
  // The state folder itself, not only its "logs": an older version made both 0755.
  if (std::optional<fs::path> logs = os::app_log_dir(os::kAppIdentifier)) add(logs->parent_path());
  add(os::app_cache_dir(os::kAppIdentifier));
  // The test folder is added to the real ones, not used in their place.
  if (std::optional<std::string> test_dir = os::env_utf8("MURMUR_PAD_TEST_CONFIG_DIR")) {
    add(fs::path(*test_dir));
  }
  return roots;
}

}  // namespace

void tidy_private_folders() {
  for (const fs::path& root : own_folders()) {
    const os::TreeTidying tidying = os::tidy_private_tree(root);
    // Logged only when something changed, so an already tidy folder adds no line.
    if (tidying.closed_folders > 0) {
      log::info(kConfigTarget, "🔒 Closed folders that other users could read",
                {{"path", root.string()}, {"folders", std::to_string(tidying.closed_folders)}});
    }
    if (tidying.removed_temp_files > 0) {
      log::info(kConfigTarget, "🧹 Removed temporary files left by interrupted writes",
                {{"path", root.string()}, {"files", std::to_string(tidying.removed_temp_files)}});
    }
    for (const std::string& failure : tidying.failures) {
      log::warn(kConfigTarget, "Could not tidy an application folder: " + failure);
    }
  }
}

}  // namespace murmurpad::core

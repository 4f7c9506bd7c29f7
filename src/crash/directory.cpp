/*
 * Picks the crash directory, preferring application data over a private temporary directory.
 * Nothing here creates the "crashes" folder itself; callers get a path that may not exist yet, or
 * nullopt when both choices fail.
 */
#include "crash/directory.hpp"

#include <string>

#include "crash/artifacts.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"

namespace murmurpad::crash {

std::optional<std::filesystem::path> resolve_crash_dir() {
  if (auto data = os::app_data_dir(os::kAppIdentifier)) return *data / "crashes";
  log::warn(kCrashArtifactsTarget,
            "Failed to resolve app crash directory; falling back to temp dir",
            {{"error", "Failed to resolve app data dir: unknown path"}});
  auto temp = os::private_temp_dir(os::kAppIdentifier);
  if (!temp) {
    log::warn(kCrashArtifactsTarget, "Failed to make a private temp dir for crash logs",
              {{"error", temp.error()}});
    return std::nullopt;
  }
  return *temp / "crashes";
}

}  // namespace murmurpad::crash

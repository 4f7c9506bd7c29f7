/*
 * Sets up crash capture at start-up: old artifacts are cleaned up even when the setting is off,
 * while the panic hook needs both the setting and a crash directory.
 */
#include "shell/crash_capture.hpp"

#include "core/boolean_settings.hpp"
#include "log/log.hpp"
#include "shell/crash_artifacts.hpp"
#include "shell/crash_dir.hpp"
#include "shell/crash_hook.hpp"
#include "shell/crash_qa_panic.hpp"

namespace murmurpad::shell {

void start_crash_capture(const BuildInfo& build) {
  const auto dir = resolve_crash_dir();
  if (dir) {
    if (auto cleaned = cleanup_crash_artifacts(*dir); !cleaned) {
      log::warn(kCrashArtifactsTarget, "Failed to clean up old crash artifacts",
                {{"error", cleaned.error()}});
    }
  }
  // An unreadable setting keeps crash capture on.
  if (!core::read_boolean_setting_in_app_data(core::BooleanSetting::crash_artifacts)) {
    log::info(kCrashArtifactsTarget,
              "Crash artifacts are disabled; panic crash logs will not be written");
  } else if (dir) {
    install_panic_hook(*dir, build);
  }
  // Runs last, so that the hook, when one is installed, is already in place.
  qa_panic_check();
}

}  // namespace murmurpad::shell

/*
 * Runs the start-up steps of crash capture in a fixed order. Clean-up and hook both need the crash
 * directory, so without one neither happens, and a failed clean-up is only logged. The QA check
 * comes last so that its panic meets the hook, if installed.
 */
#include "crash/capture.hpp"

#include "core/boolean_settings.hpp"
#include "crash/artifacts.hpp"
#include "crash/directory.hpp"
#include "crash/hook.hpp"
#include "crash/qa_panic.hpp"
#include "log/log.hpp"

namespace murmurpad::crash {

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
  qa_panic_check();
}

}  // namespace murmurpad::crash

#include "app/second_instance.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "commands/front_end_events.hpp"
#include "log/log.hpp"
#include "shell/desktop.hpp"
#include "shell/setup_log_targets.hpp"
#include "shell/window_activation.hpp"
#include "shell/window_registry.hpp"

namespace murmurpad::app {

void handle_second_instance() {
  log::info(shell::kAppShellTarget, "🔄 Second instance detected, showing settings window");
  Result<> shown = shell::show_settings_window();
  if (shown) {
    if (shell::find_window("main") != nullptr) {
      commands::emit_event("show-settings-from-second-instance", nullptr);
    }
    return;
  }
  log::error(shell::kAppShellTarget,
             "❌ Second instance detected but failed to show settings window: " + shown.error());
  // Only a missing main window is worth a restart notice. This runs on the main thread, as the
  // attempt did, so the registry answers what the attempt found.
  if (shell::find_window("main") == nullptr) {
    (void)shell::show_system_notification(
        "Murmurpad", "Application window not found. Please restart Murmurpad.");
  }
}

}  // namespace murmurpad::app

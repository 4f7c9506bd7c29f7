#include "app/second_instance.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "commands/front_end_events.hpp"
#include "host/desktop.hpp"
#include "host/log_targets.hpp"
#include "host/window_activation.hpp"
#include "host/window_registry.hpp"
#include "log/log.hpp"

namespace murmurpad::app {

void handle_second_instance() {
  log::info(host::kAppShellTarget, "🔄 Second instance detected, showing settings window");
  Result<> shown = host::show_settings_window();
  if (shown) {
    if (host::find_window("main") != nullptr) {
      commands::emit_event("show-settings-from-second-instance", nullptr);
    }
    return;
  }
  log::error(host::kAppShellTarget,
             "❌ Second instance detected but failed to show settings window: " + shown.error());
  // Only a missing main window is worth a restart notice. This runs on the main thread, as the
  // attempt did, so the registry answers what the attempt found.
  if (host::find_window("main") == nullptr) {
    (void)host::show_system_notification("Murmurpad",
                                         "Application window not found. Please restart Murmurpad.");
  }
}

}  // namespace murmurpad::app

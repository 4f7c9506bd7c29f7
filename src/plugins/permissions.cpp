// The privacy-permission plug-in ("macos-permissions", the name the pages call it by). The
// desktop has no permission prompts, so each request answers what its check answers:
//   microphone        granted while the sound server has a capture source
//   accessibility     granted where keystrokes can be synthesised and global input listened to
//                     (X11 with XTest and XInput2), denied under Wayland
//   input monitoring  the same listening as accessibility, so the same answer
//   camera, full disk access, screen recording: no gate on an X11 desktop, always granted
// The microphone and accessibility answers come from the platform's permission service.
#include <array>

#include "commands/command_answer.hpp"
#include "host/plugin_entries.hpp"
#include "platform/platform_factories.hpp"
#include "plugins/builtins.hpp"

namespace murmurpad::plugins {
namespace {

using commands::CommandAnswer;
using commands::CommandArgs;
using platform::PermissionStatus;

CommandAnswer microphone(const CommandArgs&) {
  const auto service = platform::platform_factories().permissions();
  return commands::bool_answer(service->microphone_status() == PermissionStatus::Granted);
}

CommandAnswer accessibility(const CommandArgs&) {
  const auto service = platform::platform_factories().permissions();
  return commands::bool_answer(service->accessibility_status() == PermissionStatus::Granted);
}

CommandAnswer no_gate(const CommandArgs&) {
  return commands::bool_answer(true);
}

}  // namespace

void register_permissions_plugin() {
  using enum host::PluginExecution;
  // The sound server and the X server are asked on the blocking pool.
  const std::array entries = {
      host::PluginEntry{"plugin:macos-permissions|check_accessibility_permission", "", kBlocking,
                        &accessibility},
      host::PluginEntry{"plugin:macos-permissions|request_accessibility_permission", "", kBlocking,
                        &accessibility},
      host::PluginEntry{"plugin:macos-permissions|check_input_monitoring_permission", "", kBlocking,
                        &accessibility},
      host::PluginEntry{"plugin:macos-permissions|request_input_monitoring_permission", "",
                        kBlocking, &accessibility},
      host::PluginEntry{"plugin:macos-permissions|check_microphone_permission", "", kBlocking,
                        &microphone},
      host::PluginEntry{"plugin:macos-permissions|request_microphone_permission", "", kBlocking,
                        &microphone},
      host::PluginEntry{"plugin:macos-permissions|check_camera_permission", "", kInline, &no_gate},
      host::PluginEntry{"plugin:macos-permissions|request_camera_permission", "", kInline,
                        &no_gate},
      host::PluginEntry{"plugin:macos-permissions|check_full_disk_access_permission", "", kInline,
                        &no_gate},
      host::PluginEntry{"plugin:macos-permissions|request_full_disk_access_permission", "", kInline,
                        &no_gate},
      host::PluginEntry{"plugin:macos-permissions|check_screen_recording_permission", "", kInline,
                        &no_gate},
      host::PluginEntry{"plugin:macos-permissions|request_screen_recording_permission", "", kInline,
                        &no_gate},
  };
  host::register_plugin_entries(entries);
}

}  // namespace murmurpad::plugins

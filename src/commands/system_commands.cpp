/*
 * Answers four system commands without reading the call, so the reply does not depend on what the
 * page sent. The bodies return their answers directly and are therefore registered through
 * `.body`, not `.async_body`. A new command needs its own entry in the registration list.
 */
#include "commands/system_commands.hpp"

#include <array>
#include <string>

#include "commands/command_answer.hpp"
#include "platform/platform_name.hpp"

namespace murmurpad::commands {

CommandAnswer is_debug_build(const CommandCall&) {
  return bool_answer(false);
}

CommandAnswer get_platform(const CommandCall&) {
  return string_to_json_response(std::string(platform::kPlatformName));
}

CommandAnswer get_text_scale_factor(const CommandCall&) {
  return value_answer(1.0);
}

// Answers with an error unconditionally, so a page that invokes it must handle the failure.
CommandAnswer open_windows_tray_settings(const CommandCall&) {
  return error_answer("This feature is only available on Windows");
}

void register_system_commands() {
  static constexpr std::array kBodies = std::to_array<NamedBody>({
      {.name = "get_platform", .body = &get_platform},
      {.name = "get_text_scale_factor", .body = &get_text_scale_factor},
      {.name = "is_debug_build", .body = &is_debug_build},
      {.name = "open_windows_tray_settings", .body = &open_windows_tray_settings},
  });
  register_command_bodies(kBodies);
}

}  // namespace murmurpad::commands

#include "commands/system_commands.hpp"

#include <string>

#include "commands/command_answer.hpp"
#include "platform/linux/linux_platform.hpp"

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

CommandAnswer open_windows_tray_settings(const CommandCall&) {
  return error_answer("This feature is only available on Windows");
}

}  // namespace murmurpad::commands

/*
 * Registers the styles commands by calling the register function of each command group in turn.
 */
#include "styles/style_command_groups.hpp"
#include "styles/style_commands.hpp"

namespace murmurpad::styles {

void register_style_commands() {
  register_style_mode_commands();
  register_style_list_commands();
  register_style_type_commands();
  register_installed_app_commands();
  register_discovered_app_commands();
}

}  // namespace murmurpad::styles

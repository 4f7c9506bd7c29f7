// The style commands by group; register_style_commands registers them all.
#pragma once

namespace murmurpad::styles {

void register_style_mode_commands();      // resolve_style, match_current_style
void register_style_list_commands();      // the style list and editor
void register_style_type_commands();      // scene types, their defaults and applications
void register_installed_app_commands();   // installed and preset applications, icons
void register_discovered_app_commands();  // applications seen in use

}  // namespace murmurpad::styles

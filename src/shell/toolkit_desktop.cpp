/*
 * Binds the shell's window, page event, quit and notification functions into one Desktop value, so
 * that its holder reaches the toolkit through callbacks.
 */
#include "shell/toolkit_desktop.hpp"

#include "shell/bridge.hpp"
#include "shell/gtk_application.hpp"
#include "shell/plugin_notification.hpp"
#include "shell/window_activation.hpp"
#include "shell/window_registry.hpp"

namespace murmurpad::shell {

Desktop toolkit_desktop() {
  // Designated initialisers must keep the order in which Desktop declares its members, or this
  // stops compiling.
  return Desktop{
      .window_exists = [](std::string_view label) { return find_window(label) != nullptr; },
      .show_and_focus_window = show_and_focus_window,
      .show_settings_window = show_settings_window,
      .hide_window = hide_window,
      .set_activation_policy_accessory = set_activation_policy_accessory,
      .emit_to_window = emit_to_window,
      .quit_application = quit_application,
      .show_notification = show_libnotify_notification};
}

}  // namespace murmurpad::shell

/*
 * Binds the members of Desktop to the GTK, WebKitGTK and libnotify functions of the host, so that
 * callers reach windows, pages, quitting and notifications through one value.
 */
#include "host/toolkit_desktop.hpp"

#include "host/bridge.hpp"
#include "host/desktop_notifications.hpp"
#include "host/gtk_application.hpp"
#include "host/window_activation.hpp"
#include "host/window_registry.hpp"

namespace murmurpad::host {

Desktop toolkit_desktop() {
  // Designated initializers must follow the order in which Desktop declares its members.
  return Desktop{
      .window_exists = [](std::string_view label) { return find_window(label) != nullptr; },
      .show_and_focus_window = show_and_focus_window,
      .show_settings_window = show_settings_window,
      .hide_window = hide_window,
      .set_activation_policy_accessory = set_activation_policy_accessory,
      .emit_to_window = emit_to_window,
      .quit_application = quit_application,
      .show_notification =
          [](const std::string& title, const std::string& body) {
            // show_libnotify_notification is called with two argument lists, so each lambda fixes
            // which one its member uses.
            return show_libnotify_notification(title, body);
          },
      .show_notification_with_action =
          [](const NotificationWithAction& notification) {
            return show_libnotify_notification(notification);
          }};
}

}  // namespace murmurpad::host

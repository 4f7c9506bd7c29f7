// The application's windows and the desktop's notifications as the code outside the window code
// reaches them. The application installs the toolkit's (host/toolkit_desktop.hpp) once, before
// anything else at start-up; a process without a main loop, the headless driver, has no window
// and installs none: every window then counts as missing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::host {

// A notification with one action: its label, and what runs (on the main thread) when the user
// chooses it.
struct NotificationWithAction {
  std::string title;
  std::string body;
  std::string action_label;
  std::function<void()> on_action;
};

struct Desktop {
  // Main thread, as the window registry and activation functions they stand for
  // (window_registry.hpp, window_activation.hpp).
  std::function<bool(std::string_view label)> window_exists;
  std::function<Result<>(std::string_view label)> show_and_focus_window;
  std::function<Result<>()> show_settings_window;
  std::function<Result<void>(std::string_view label)> hide_window;
  std::function<void()> set_activation_policy_accessory;
  // Any thread (bridge.hpp); `payload` is JSON text.
  std::function<void(std::string_view label, std::string_view event, std::string_view payload)>
      emit_to_window;
  // Main thread (gtk_application.hpp).
  std::function<void()> quit_application;
  // Any thread: one notification of the desktop's notification server.
  std::function<Result<>(const std::string& title, const std::string& body)> show_notification;
  // Any thread: the same with one action the user can choose in it.
  std::function<Result<>(const NotificationWithAction& notification)> show_notification_with_action;
};

// False (and nothing changes) when a desktop is installed already.
bool install_desktop(Desktop desktop);

// The installed desktop, or null.
const Desktop* installed_desktop();

// Shows one notification; "Failed to show notification: <cause>" when the server refuses it, or
// when there is no desktop.
Result<> show_system_notification(const std::string& title, const std::string& body);
Result<> show_system_notification(const NotificationWithAction& notification);

}  // namespace murmurpad::host

// Desktop notifications through libnotify (the session's notification server). The texts are
// handed over as they are, as arguments, never spliced into anything.
#pragma once

#include <string>

#include "host/desktop.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

// Shows one notification; "Failed to show notification: <cause>" when the server refuses it.
// The application's desktop (toolkit_desktop.hpp) shows its notifications with it.
Result<> show_libnotify_notification(const std::string& title, const std::string& body);

// The same with one action (the server's "actions", answered by its ActionInvoked signal, which
// the main loop delivers): the notification is held until the server says it closed.
Result<> show_libnotify_notification(const NotificationWithAction& notification);

}  // namespace murmurpad::host

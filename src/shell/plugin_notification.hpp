// Desktop notifications through libnotify (the session's notification server). The texts are
// handed over as they are, as arguments, never spliced into anything.
//
// For the pages: "plugin:notification|is_permission_granted" -> true, "|request_permission" and
// "|permission_state" -> "granted" (the desktop asks no permission), and "|notify"
// {"options": {"title", "body"}} shows one.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace murmurpad::shell {

// Shows one notification; "Failed to show notification: <cause>" when the server refuses it.
// The application's desktop (toolkit_desktop.hpp) shows its notifications with it.
Result<> show_libnotify_notification(const std::string& title, const std::string& body);

void register_notification_plugin();

}  // namespace murmurpad::shell

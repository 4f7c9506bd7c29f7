// The notification plug-in, over the desktop's notifications (host/desktop.hpp). For the pages:
// "plugin:notification|is_permission_granted" -> true, "|request_permission" and
// "|permission_state" -> "granted" (the desktop asks no permission), and "|notify"
// {"options": {"title", "body"}} shows one.
#pragma once

namespace murmurpad::plugins {

void register_notification_plugin();

}  // namespace murmurpad::plugins

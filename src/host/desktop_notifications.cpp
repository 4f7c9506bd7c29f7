#include "host/desktop_notifications.hpp"

#include <libnotify/notify.h>

#include <mutex>

namespace murmurpad::host {
namespace {

bool ensure_initialised() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = notify_init("Murmurpad") != FALSE; });
  return ok;
}

}  // namespace

Result<> show_libnotify_notification(const std::string& title, const std::string& body) {
  if (!ensure_initialised()) return fail("Failed to show notification: no notification service");
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error) != FALSE;
  g_object_unref(notification);
  if (shown) return {};
  std::string cause = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return fail("Failed to show notification: " + cause);
}

}  // namespace murmurpad::host

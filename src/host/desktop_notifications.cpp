/*
 * Builds a libnotify object for each request, shows it and turns a refusal into a failed Result.
 * Both overloads initialise libnotify first; they differ in who drops the object's reference: the
 * plain one right after showing, the one with an action in its "closed" handler once the showing
 * succeeded.
 */
#include "host/desktop_notifications.hpp"

#include <libnotify/notify.h>

#include <functional>
#include <mutex>
#include <string>

namespace murmurpad::host {
namespace {

// Threads arriving together wait for a single notify_init. Its outcome is kept, so after a failure
// later calls fail too, without another try.
bool ensure_initialised() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = notify_init("Murmurpad") != FALSE; });
  return ok;
}

constexpr const char* kActionId = "action";

Result<> show(NotifyNotification* notification) {
  GError* error = nullptr;
  if (notify_notification_show(notification, &error) != FALSE) return {};
  // The message belongs to the error, so it is copied before g_error_free.
  std::string cause = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return fail("Failed to show notification: " + cause);
}

void run_action(NotifyNotification* /*notification*/, char* /*action*/, gpointer data) {
  const auto* action = static_cast<const std::function<void()>*>(data);
  if (*action) (*action)();
}

void free_action(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

void release_when_closed(NotifyNotification* notification, gpointer /*unused*/) {
  g_object_unref(notification);
}

}  // namespace

Result<> show_libnotify_notification(const std::string& title, const std::string& body) {
  if (!ensure_initialised()) return fail("Failed to show notification: no notification service");
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  Result<> shown = show(notification);
  g_object_unref(notification);
  return shown;
}

Result<> show_libnotify_notification(const NotificationWithAction& request) {
  if (!ensure_initialised()) return fail("Failed to show notification: no notification service");
  NotifyNotification* notification =
      notify_notification_new(request.title.c_str(), request.body.c_str(), nullptr);
  // The callback is copied to the heap because `request` may be gone when the user chooses;
  // free_action deletes that copy.
  notify_notification_add_action(notification, kActionId, request.action_label.c_str(), run_action,
                                 new std::function<void()>(request.on_action), free_action);
  Result<> shown = show(notification);
  // The action needs the notification until the server closes it; the "closed" handler lets go.
  if (shown) {
    g_signal_connect(notification, "closed", G_CALLBACK(release_when_closed), nullptr);
  } else {
    g_object_unref(notification);
  }
  return shown;
}

}  // namespace murmurpad::host

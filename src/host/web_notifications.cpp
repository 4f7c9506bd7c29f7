/*
 * Grants the application's pages the right to show web notifications and passes those to the
 * desktop. The first view of a context sets up the origin's permission there; each view then gets
 * its own handlers for permission requests and for notifications. A mark on the context keeps
 * further views from repeating the shared setup.
 */
#include "host/web_notifications.hpp"

#include <string>
#include <string_view>

#include "host/asset_scheme.hpp"
#include "host/desktop.hpp"
#include "host/web_log_target.hpp"
#include "log/log.hpp"

namespace murmurpad::host {
namespace {

gboolean on_permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request,
                               gpointer /*data*/) {
  // FALSE leaves other kinds of request to WebKit's default handling.
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

gboolean on_show_notification(WebKitWebView* /*view*/, WebKitNotification* notification,
                              gpointer /*data*/) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  if (auto shown =
          show_system_notification(title != nullptr ? title : "", body != nullptr ? body : "");
      !shown) {
    log::warn(kWebLogTarget, shown.error());
  }
  // TRUE also after a failure: the notification counts as handled, WebKit shows none of its own,
  // and the warning is the only trace.
  return TRUE;
}

// The pages' own origin may show notifications from the start, so that the page sees the
// permission as granted without asking.
void grant_app_origin(WebKitWebContext* context, gpointer /*data*/) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(app_url("/").c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  // g_list_free releases the list's nodes alone, so the origin's reference is dropped separately.
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace

void attach_web_notifications(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // The value 1 is just a non-null mark. With two views on one context, the first finds null and
  // connects, the second finds the mark and goes straight to its own handlers.
  if (g_object_get_data(G_OBJECT(context), "murmurpad-notifications") == nullptr) {
    g_object_set_data(G_OBJECT(context), "murmurpad-notifications", GINT_TO_POINTER(1));
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(grant_app_origin),
                     nullptr);
    // Sets the permission now as well, without waiting for the context's signal.
    grant_app_origin(context, nullptr);
  }
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
}

}  // namespace murmurpad::host

// The pages' web notifications: the application's origin holds the notification permission from
// the start and a page's request for it is granted (the desktop asks no permission of its own),
// and each notification a page shows goes to the session's notification server
// (plugins/notification.hpp). Other permission requests keep
// WebKit's default answer.
#pragma once

#include <webkit2/webkit2.h>

namespace murmurpad::host {

void attach_web_notifications(WebKitWebView* view);

}  // namespace murmurpad::host

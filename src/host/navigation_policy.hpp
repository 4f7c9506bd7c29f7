// What a page may navigate to. A window's view only ever shows the application's own pages:
// a navigation or a new-window request for any other address is refused in the view, and web
// and mail addresses (http, https, mailto) are handed to the user's default application instead.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace murmurpad::host {

enum class NavigationVerdict {
  kLoad,            // the application's own origin
  kOpenExternally,  // refused here, opened in the system's browser or mail program
  kRefuse,          // refused, nothing else happens
};

// The verdict for a navigation of a window's own page (`new_window` false) or for a request to
// open a new window (true; the application's own pages are never opened in a new one).
NavigationVerdict navigation_verdict(std::string_view uri, bool new_window);

// Connects the policy to a view.
void attach_navigation_policy(WebKitWebView* view);

}  // namespace murmurpad::host

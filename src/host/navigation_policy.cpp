/*
 * Answers a view's "decide-policy" signal by turning the target address into a verdict and acting
 * on it. The handler reads the address from the request, navigation_verdict parses it and compares
 * scheme and host, and the handler then loads, launches the default application or logs a refusal.
 * No state is kept between calls, so the verdict rests on the address and the new-window flag
 * alone.
 */
#include "host/navigation_policy.hpp"

#include <gio/gio.h>

#include <string>

#include "host/asset_scheme.hpp"
#include "host/web_log_target.hpp"
#include "log/log.hpp"

namespace murmurpad::host {
namespace {

struct ParsedUri {
  std::string scheme;  // lower case
  std::string host;
};

// GLib needs a terminated string, hence the copy. Text that is not an absolute URI, such as a bare
// path or an empty string, gives nullopt and so ends as kRefuse.
std::optional<ParsedUri> parse(std::string_view text) {
  const std::string uri(text);
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return std::nullopt;
  ParsedUri result;
  gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  result.scheme = scheme;
  g_free(scheme);
  // A mailto URI has no authority part: GLib returns null and the host stays empty.
  if (const char* host = g_uri_get_host(parsed)) result.host = host;
  g_uri_unref(parsed);
  return result;
}

void open_externally(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    log::warn(kWebLogTarget, "Failed to open " + uri + ": " + (error ? error->message : "unknown"));
    if (error != nullptr) g_error_free(error);
  }
}

gboolean decide(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                WebKitPolicyDecisionType type, gpointer /*unused*/) {
  // A response decision is not a navigation decision, so the cast below would not fit it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = target != nullptr ? target : "";
  switch (navigation_verdict(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    case NavigationVerdict::kLoad:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::kOpenExternally:
      webkit_policy_decision_ignore(decision);
      open_externally(uri);
      break;
    case NavigationVerdict::kRefuse:
      log::warn(kWebLogTarget, "Refused to navigate to " + uri);
      webkit_policy_decision_ignore(decision);
      break;
  }
  // TRUE ends the signal's emission; each verdict above has already settled the decision.
  return TRUE;
}

}  // namespace

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window) {
  std::optional<ParsedUri> parsed = parse(uri);
  if (!parsed) return NavigationVerdict::kRefuse;
  if (parsed->scheme == kAppScheme && parsed->host == kAppHost) {
    return new_window ? NavigationVerdict::kRefuse : NavigationVerdict::kLoad;
  }
  const bool web = (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
  if (web || parsed->scheme == "mailto") return NavigationVerdict::kOpenExternally;
  return NavigationVerdict::kRefuse;
}

void attach_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr);
}

}  // namespace murmurpad::host

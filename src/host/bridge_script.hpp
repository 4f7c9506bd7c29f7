// The page side of the bridge: the user script that every window runs at document start, before
// any page script. It installs one global, window.__MURMURPAD__ (ui/src/lib/TRANSPORT.md):
//
//   invoke(cmd, args)       -> Promise of the command's answer; rejects with the back end's error
//                              value, or with an Error when the transport itself failed
//   listen(event, handler)  -> Promise of a listener id, once the back end knows the page listens
//                              to the event ("plugin:event|listen"); handler({event, id, payload})
//   unlisten(event, id)     -> Promise; no delivery to the listener after the call
//   emit(event, payload)    -> Promise; the event reaches the listeners of every window
//   os                      -> {platform, osType, arch}, read synchronously
//   analytics               -> {posthogKey, posthogHost}: the pages' analytics client settings,
//                              both empty when the build has no key (the client then never starts)
//   updates                 -> {manifestBaseUrl, mirrorBaseUrls, releasesApiBaseUrl}: where the
//                              pages' fallback update check reads the release manifest, the
//                              download mirrors in the order tried, and the release repository's
//                              API; empty when the build sets none
//
// The script installs nothing in a document of another origin than the application's own
// (kAppScheme://kAppHost), and it runs in the top frame only.
//
// Requests go to the script-message handler kBridgeHandlerName as one JSON text each:
//   {"key":K,"page":P,"id":N,"cmd":C,"args":{...}}  (or "bytes":[...] for a byte payload)
// K is bridge_key(): the handler is reachable from every frame of a view, and the key, which only
// the script knows, tells the application's own page from a frame it contains.
// emit is the plug-in operation "plugin:event|emit" {event, payload}; listeners live in the page.
// P is a random token the script draws once per document; every answer names it, so an answer
// meant for a page that has since reloaded is dropped instead of settling a new page's request.
// The native side answers by evaluating  window.__MURMURPAD__.__answer(P, N, ok, "<JSON text>")
// and delivers events with  window.__MURMURPAD__.__event("<name>", "<JSON text>").
//
// Elements marked with the attribute data-murmurpad-drag-region move their window when pressed
// with the primary button.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::host {

inline constexpr std::string_view kBridgeHandlerName = "murmurpad";

// The script's text, with the operating-system values the pages read synchronously.
std::string bridge_script();

// The random key of this process that the script sends with every request.
const std::string& bridge_key();

// The pages' PostHog project key (the back end's, telemetry/usage_events.hpp) and its host: the
// PostHog base URL (which tests point at a stand-in), or empty when there is no key.
std::string page_analytics_key();
std::string page_analytics_host();

// The origins of the release manifest host, its two mirrors and the release repository's API
// (build settings, tests point them at stand-ins), of those that are set: the pages' fallback
// update check reads nothing else.
std::vector<std::string> page_update_origins();

}  // namespace murmurpad::host

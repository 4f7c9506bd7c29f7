// The native side of the bridge between the pages and the back end (the page side is
// bridge_script.hpp). Each window's script messages arrive here tagged with that window's label;
// each becomes a commands::CommandRequest: names starting "plugin:" go to the plug-in registry,
// every other name to the command dispatcher. Every request is answered exactly once, on the main
// thread, into the page that sent it; an answer for a page that has reloaded or a window that has
// closed is dropped.
//
// Events reach the pages through the same way back: to one window by label, or to all of them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace murmurpad::host {

// Sent to a window when it gains or loses the keyboard focus: {"focused": bool}.
inline constexpr std::string_view kFocusChangedEvent = "window-focus-changed";

// Sent by a page once its first render and the back-end answers it waited for are in; the bridge
// logs it, so the log shows how long each page took to start.
inline constexpr std::string_view kPageSettledEvent = "page-settled";

// Adds the page script and the message handler of the window `label` to its content manager.
void attach_bridge(WebKitUserContentManager* manager, const std::string& label);

// Delivers an event to the listeners of one window, or of every window; `payload` is JSON text.
// Callable from any thread; events and answers reach a page in the order they were sent. An event
// for every window goes only to the windows whose page listens to it: a page that has no listener
// for it is not woken (the bubble's levels come 20 times a second).
void emit_to_window(std::string_view label, std::string_view event, std::string_view payload);
void emit_to_all_windows(std::string_view event, std::string_view payload);

// Whether the page of window `label` has told of a listener for `event` (below).
bool page_listens(std::string_view label, std::string_view event);

// Makes the back end's events (commands::emit_event) reach every window. False when another
// sink was installed first.
bool install_window_event_sink();

// The event plug-in's operations that run natively: "plugin:event|emit" {event, payload} to every
// window, "plugin:event|emit_to" {target, event, payload} to one, and "plugin:event|listen"
// {event, page}, by which the page with the token `page` tells of its first listener for the
// event. The listeners themselves live in the page.
void register_event_operations();

}  // namespace murmurpad::host

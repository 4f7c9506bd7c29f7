// The keyboard and mouse event taps: input taken away from the application in front.
//
// The keyboard tap swallows Return and keypad Enter while Enter interception is on (the front end
// is told through the trigger host: a pending result is accepted) and Escape while Escape
// interception is on (the running dictation is cancelled). Enter interception ends at the first
// key press more than 10000 ms after it was enabled; no timer runs. The mouse tap swallows the
// middle and side buttons configured as triggers and feeds their presses and releases to the
// trigger manager. The platform side is event_tap_backend.hpp.
#pragma once

#include <memory>
#include <set>

#include "input/event_tap_backend.hpp"
#include "input/trigger_host.hpp"
#include "input/trigger_model.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::input {

// Start-up, right after the trigger manager is created, with the manager's host; later calls do
// nothing. Both interceptions start off.
Result<> start_keyboard_hook(std::shared_ptr<TriggerHost> host);

void enable_enter_interception();
void disable_enter_interception();
// False when off; ends an interception older than 10000 ms (logged) and then answers false.
bool is_enter_interception_active();
void enable_escape_interception();
void disable_escape_interception();

// The buttons (MouseMiddle, MouseX1, MouseX2) the mouse tap takes; starts the tap with the first
// non-empty set. An empty set leaves the tap running; it then takes nothing.
void set_mouse_intercept_buttons(const std::set<TriggerSource>& buttons);
Result<> start_mouse_hook();

// The mouse tap, then the keyboard tap; both interceptions end.
void stop_trigger_hooks();

// The taps' verdicts, as the backend calls them.
TapVerdict keyboard_tap_callback(const KeyTapEvent& event);
TapVerdict mouse_tap_callback(const ButtonTapEvent& event);

// The clock of the Enter interception limit (tests use a fake one); the real clock by default.
void set_event_tap_clock(runtime::Clock& clock);

}  // namespace murmurpad::input

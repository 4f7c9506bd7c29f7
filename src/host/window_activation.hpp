// Bringing the application's windows forward and sending them back.
//
// The application normally lives in the tray, without a taskbar entry (the "accessory" policy);
// while the main window ("main", also the settings window) is shown it has one ("regular"). On
// X11 the policy is the main window's skip-taskbar and skip-pager hints, and bringing the
// application forward is presenting the window with the X server's current time, which window
// managers accept as a user request. The bubble becomes a non-activating overlay: undecorated,
// above other windows, on every workspace, out of taskbars and pagers, never focused, and
// click-through until its own mouse tracking says otherwise.
//
// Every function may be called from any thread: window work runs on the main thread, at once when
// called there and queued in order otherwise. Only the show operations wait for their answer.
#pragma once

#include <chrono>
#include <string_view>

#include "core/app_state.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

inline constexpr std::chrono::milliseconds kOverlayConfigurationLimit{500};

void set_activation_policy_regular();
void set_activation_policy_accessory();

// Shows and focuses the window, switching to the regular policy first. Errors:
// "Failed to show window: <cause>", "Failed to focus window: <cause>".
Result<> show_and_focus_window(std::string_view label);

// The same for "main", also un-minimising it; a focus that fails is only a warning. Errors:
// "Main window not found" (nothing changes then), "Failed to show settings window: <cause>".
Result<> show_settings_window();

// "Failed to hide window: <cause>".
Result<> hide_window_request(std::string_view label);

// Gives the window the overlay settings above, waiting at most kOverlayConfigurationLimit.
void configure_overlay_window(std::string_view label);

// The main window's handler: a close request hides the window and returns to the accessory
// policy; gaining focus after a permission notice (the state's permission return) brings it
// forward on the permissions tab. Main thread only; does nothing without a window "main".
void attach_main_window_handler(const core::AppState& state);

// The payload of "switch-to-permissions-tab" with the state's undelivered text (taken out).
void emit_switch_to_permissions_tab(const core::AppState& state);

}  // namespace murmurpad::host

// The screen monitor: when displays are added, removed, rearranged or resized, or the desktop's
// panels change the work area, it tells the pages ("screen-parameters-changed" with
// {"reason": "dock_or_display_changed", "timestamp": whole seconds}) and puts the bubble back at
// its default place.
//
// On X11 it watches the default GdkScreen ("monitors-changed", "size-changed") and the root
// window's _NET_WORKAREA property, on the main thread. Signals of one change arrive in a burst
// (a new monitor resizes the screen and moves the work area), so they are gathered for a moment
// and handled as one. Without a screen to watch it falls back to polling the panel layout of the
// bubble's monitor every 2 seconds, announcing only a change from the previous sample.
//
// Nothing is announced or reset once the application is exiting.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/platform_screens.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::host {

inline constexpr std::chrono::seconds kScreenPollInterval{2};
// How long the signals of one change are gathered.
inline constexpr std::chrono::milliseconds kScreenChangeSettle{150};

struct ScreenMonitorHooks {
  // Sends the event to every window.
  std::function<void(const nlohmann::ordered_json& payload)> emit;
  // Moves the bubble back to its default place; the answer is not used.
  std::function<boost::asio::awaitable<Result<>>()> reset_bubble_position;
  // The monitor the bubble is on, or nullopt when there is no bubble window or no monitor.
  std::function<std::optional<platform::MonitorDescription>()> bubble_monitor;
  // The clock of the polling fallback; null means the real clock.
  runtime::Clock* clock = nullptr;
};

// {"reason": "dock_or_display_changed", "timestamp": <seconds since the epoch>}.
nlohmann::ordered_json screen_change_payload(std::chrono::system_clock::time_point now);

// Starts the one monitor of the process, on the main thread; a second call logs that it runs
// already and changes nothing.
void init_screen_monitor(ScreenMonitorHooks hooks);

// Stops watching (main thread) and ends a polling task at its next check. Without a started
// monitor it does nothing; there is no restart.
void stop_screen_monitor();

// One detected change: the announcement and a spawned bubble reset, each skipped once the
// application is exiting. Called by the observer; public for the polling task and tests.
void on_screen_parameters_changed(const ScreenMonitorHooks& hooks);

// The polling fallback's loop; ends when the monitor is stopped or the application exits.
boost::asio::awaitable<void> poll_screen_parameters(ScreenMonitorHooks hooks);

}  // namespace murmurpad::host

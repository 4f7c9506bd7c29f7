// What start-up, the start-up tasks and the exit sequence call of the other subsystems. The
// application module fills every entry with the real entry points of the subsystems; start-up
// refuses a table with an empty entry. This keeps the order of start-up in one place and lets
// tests put their own entries in.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api_provider.hpp"
#include "core/app_state.hpp"
#include "core/host_dirs.hpp"
#include "platform/platform_permissions.hpp"
#include "runtime/result.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::app {

namespace asio = boost::asio;

// Audio capture, devices, cue sounds and system mute.
struct AudioEntryPoints {
  // The emitter through which capture, mute guard and device monitor send their events.
  std::function<void(std::shared_ptr<telemetry::EventEmitter>)> set_event_emitter;
  // Loads the saved device priorities from the given file and enumerates the input devices.
  std::function<Result<>(const std::filesystem::path&)> init_device_manager;
  std::function<void(bool)> set_cue_sounds_enabled;
  std::function<void(bool)> set_auto_gain_enabled;
  std::function<asio::awaitable<Result<>>()> start_persistent_stream;
  std::function<void()> start_device_monitor;
  std::function<void()> stop_device_monitor;
  std::function<void()> release_persistent_stream;
  // Undoes only a mute of the output that the application made itself.
  std::function<Result<>()> restore_own_mute;
};

// Triggers, global shortcuts and input hooks.
struct TriggerEntryPoints {
  // Hands the application's trigger host to the trigger manager and starts its input threads.
  std::function<void()> init_trigger_manager;
  // Registers every enabled shortcut of the state's list and configures the triggers.
  std::function<Result<>(const core::AppState&)> sync_shortcuts;
  std::function<void()> unregister_all_shortcuts;
};

// Recording sessions.
struct SessionEntryPoints {
  // The session pool with its subscribers (mute counter, interface, transcriber) and the
  // pool's recording sink for the capture stream, over the application's state.
  std::function<void(const core::AppState&)> init_session_pool;
  std::function<bool()> is_recording_active;
  std::function<bool()> any_session_processing;
};

// The transcription system.
struct TranscriptionEntryPoints {
  std::function<asio::awaitable<Result<>>()> initialize;
  std::function<asio::awaitable<Result<>>()> shutdown;
  std::function<asio::awaitable<Result<>>()> warm_up_local_model;
};

// Result pipeline and text output.
struct OutputEntryPoints {
  // Stores the forwarder of transcription updates to the bubble in the pipeline's slot.
  std::function<void()> install_update_forwarder;
  std::function<void(asio::any_io_executor)> set_text_output_runtime;
  // Announces the permission status, shows the main window on its permissions tab.
  std::function<Result<>(platform::PermissionStatus microphone, bool accessibility_trusted)>
      show_permissions_tab;
};

// Tray menu, status item and bubble.
struct TrayEntryPoints {
  // The start-up tray menu in the current interface language and the tray item.
  std::function<Result<>()> create_tray;
  std::function<Result<>()> create_bubble_window;
  std::function<void(std::uint8_t state)> set_tray_state;
  std::function<void(bool recording, bool force)> schedule_menu_update;
  std::function<void(bool recording, bool processing)> schedule_icon_update;
  std::function<void()> start_transcription_status_monitor;
  std::function<void()> stop_queue_monitor;
  std::function<void()> reset_tray_state;
  std::function<asio::awaitable<Result<>>()> reset_bubble_position;
  // Whether the bubble is in one of its busy phases.
  std::function<bool()> bubble_busy;
};

// Telemetry: PostHog and GA4 set-up and the "app started" events.
struct TelemetryEntryPoints {
  std::function<asio::awaitable<void>()> init_analytics;
};

// Speech services: the one lookup of a provider's key, which start-up shares with them.
struct ProviderEntryPoints {
  std::function<Result<std::string>(const core::AppState&, core::ApiProvider)> resolve_api_key;
};

struct HistoryEntryPoints {
  // Fills the history manager slot with the host's directories and its event emitter.
  std::function<void(std::shared_ptr<const core::HostDirs>,
                     std::shared_ptr<telemetry::EventEmitter>)>
      install_manager;
};

struct SubsystemEntryPoints {
  AudioEntryPoints audio;
  TriggerEntryPoints triggers;
  SessionEntryPoints sessions;
  TranscriptionEntryPoints transcription;
  OutputEntryPoints output;
  TrayEntryPoints tray;
  TelemetryEntryPoints telemetry;
  ProviderEntryPoints providers;
  HistoryEntryPoints history;
};

// The names ("audio.start_persistent_stream", …) of the entries left empty, in table order.
std::vector<std::string> missing_entry_points(const SubsystemEntryPoints& entries);

// Fails with "Entry points not installed: <names>" when any entry is empty: a start-up with a
// subsystem left out stops before a user reaches it.
Result<> check_entry_points(const SubsystemEntryPoints& entries);

}  // namespace murmurpad::app

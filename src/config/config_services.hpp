// What the configuration commands reach of the running application: its state and the services
// of the tray, the recording sessions, the capture stream and the local model runtime. The
// application and the headless driver hand them in once, before the first command arrives.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/app_state.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::config {

inline constexpr std::string_view kConfigCommandsTarget =
    "murmurpad_speech::modules::commands::config_commands";

// The launch-at-login entry of the desktop session.
struct LaunchAtLogin {
  std::function<Result<bool>()> is_enabled;
  std::function<Result<>()> enable;
  std::function<Result<>()> disable;
};

struct ConfigServices {
  core::AppState state;
  // Whether a webview window labelled "main" exists (the headless driver counts as one).
  std::function<bool()> main_window_exists;
  std::function<bool()> is_recording_active;
  // Whether any session of the pool is recording (the tray icon's recording image).
  std::function<bool()> any_session_recording;
  std::function<void(bool recording, bool force)> schedule_tray_menu_update;
  std::function<void(bool recording, bool transcribing)> schedule_tray_icon_update;
  // 0 idle, 1 transcribing, 2 recording.
  std::function<std::uint8_t()> tray_state;
  std::function<void(bool template_mode)> set_icon_as_template;
  std::function<boost::asio::awaitable<Result<>>()> warm_up_local_model;
  std::function<boost::asio::awaitable<Result<>>()> start_persistent_stream;
  std::function<void()> release_persistent_stream;
  std::function<bool()> persistent_stream_running;
  std::function<bool()> persistent_stream_capturing;
  std::function<void()> start_device_monitor;
  std::function<void()> stop_device_monitor;
  std::function<void(bool)> set_cue_sounds_enabled;
  std::function<void(bool)> set_auto_gain_enabled;
  LaunchAtLogin launch_at_login;
};

// Installs the services and registers the bodies of every configuration command. Call once.
void register_config_commands(ConfigServices services);

// The installed services; a command before registration is a programming error and panics.
const ConfigServices& config_services();

// The info span named after the command that the command's work logs inside.
log::SpanRef command_span(std::string_view command);

// The launch-at-login entry that the desktop shell keeps (the XDG autostart file).
LaunchAtLogin desktop_launch_at_login();

}  // namespace murmurpad::config

namespace murmurpad::config {

// The services of the capture stream, the device monitor, the cue sounds and gain, the recording
// sessions, the local runtime warm-up and launch at login, over the state. The tray and the
// windows are the caller's to add.
ConfigServices desktop_config_services(const core::AppState& state);

}  // namespace murmurpad::config

// The 22 boolean settings by name: saving one applies at once what the running application has
// to change with it, then tells the windows ("setting-changed").
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "config/boolean_settings_access.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/trace_context.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using core::BooleanSetting;

// One opening of the microphone for the retain setting at a time.
runtime::AsyncMutex& retain_mutex() {
  // A function-local static is built on the first call and shared by every task that opens the
  // microphone for this setting.
  static runtime::AsyncMutex mutex;
  return mutex;
}

// Gives the stream back only when it is open and nobody records from it. With running and
// capturing both true it stays open, since releasing it would take the microphone from a recording
// in progress. A check that is not installed counts as false.
void release_stream_unless_capturing(const ConfigServices& services) {
  const bool running = services.persistent_stream_running && services.persistent_stream_running();
  const bool capturing =
      services.persistent_stream_capturing && services.persistent_stream_capturing();
  if (running && !capturing && services.release_persistent_stream) {
    services.release_persistent_stream();
  }
}

// Opens the microphone after the user chose to keep it. The setting may have been turned off
// again while the stream was opening; the task then gives the stream back instead of keeping
// the microphone open against the user's choice.
asio::awaitable<void> apply_retain_microphone_setting(sessions::TraceContext trace) {
  // The trace is taken by value because the task is detached: it can still be running after
  // save_boolean_setting has answered and its own trace is gone.
  const log::SpanRef span = sessions::create_stage_span(trace, "enable_retain_microphone_permission");
  const ConfigServices& services = config_services();
  // Held across every co_await below until the coroutine ends. When the setting is switched on
  // twice in quick succession, the second task waits here for the first one to finish.
  runtime::AsyncMutex::Guard guard = co_await retain_mutex().lock();
  // This prepared failure stands when no start service is installed, so that case takes the same
  // warning path as an opening that failed.
  Result<> opened = fail("audio capture is not available");
  if (services.start_persistent_stream) opened = co_await services.start_persistent_stream();
  if (!opened) {
    log::warn(kConfigCommandsTarget, "⚠️ 无法立即获取麦克风权限: " + opened.error(), {}, span);
    co_return;
  }
  // Reads the current flag, not the value that started the task, because a later save may have
  // changed it during the wait.
  if (!core::retain_microphone_permission_flag()) {
    release_stream_unless_capturing(services);
    co_return;
  }
  log::info(kConfigCommandsTarget, "✅ 已获取麦克风权限", {}, span);
  if (services.warm_up_local_model) {
    // A failed warm-up is logged and passed over: the microphone is already held, and the device
    // monitor is still started.
    Result<> warmed = co_await services.warm_up_local_model();
    if (!warmed) {
      log::warn(kConfigCommandsTarget,
                "Failed to warm local runtime after enabling retention: " + warmed.error(), {}, span);
    }
  }
  // The warm-up is a second wait in which the setting can be turned off. Without this check the
  // monitor would start after apply_side_effects had already stopped it, and would keep running.
  if (!core::retain_microphone_permission_flag()) {
    release_stream_unless_capturing(services);
    co_return;
  }
  if (services.start_device_monitor) services.start_device_monitor();
  log::info(kConfigCommandsTarget, "🎤 已启动音频设备监视器", {}, span);
}

void rebuild_tray_menu(const ConfigServices& services) {
  if (!services.schedule_tray_menu_update) return;
  services.schedule_tray_menu_update(services.is_recording_active && services.is_recording_active(),
                                     false);
}

// Runs only after the value has been written, so a failed write changes nothing in the running
// application.
void apply_side_effects(BooleanSetting setting, bool value, const sessions::TraceContext& trace) {
  const ConfigServices& services = config_services();
  switch (setting) {
    // The desktop entry was already switched in save_boolean_setting; only the tray menu is left
    // to refresh.
    case BooleanSetting::auto_start:
    case BooleanSetting::auto_enter_after_injection: rebuild_tray_menu(services); break;
    case BooleanSetting::monochrome_tray_icon: {
      // A missing service reads as 0, idle. Template mode needs both the setting and the idle
      // state: value true with tray state 2 passes false, and with state 1 passes false while the
      // icon update gets transcribing = true.
      const std::uint8_t tray_state = services.tray_state ? services.tray_state() : 0;
      if (services.set_icon_as_template) services.set_icon_as_template(value && tray_state == 0);
      if (services.schedule_tray_icon_update) {
        services.schedule_tray_icon_update(
            services.any_session_recording && services.any_session_recording(), tray_state == 1);
      }
      break;
    }
    case BooleanSetting::mute_when_dictating: services.state.mute_when_dictating->set(value); break;
    case BooleanSetting::beep_sounds:
      services.state.cue_sounds_enabled->set(value);
      if (services.set_cue_sounds_enabled) services.set_cue_sounds_enabled(value);
      break;
    case BooleanSetting::retain_microphone_permission:
      // Comes before the spawn and the release, because the task decides by
      // retain_microphone_permission_flag() whether to keep the stream it has opened.
      core::load_retain_microphone_permission();
      if (value) {
        // The command does not wait for the microphone. A failure to open it is logged by the task
        // and does not turn the saved setting into an error answer.
        runtime::spawn_detached(runtime::global().executor(), apply_retain_microphone_setting(trace));
        break;
      }
      // Does not take retain_mutex. A task that is still opening the stream finds the flag off
      // afterwards and releases the stream itself.
      release_stream_unless_capturing(services);
      if (services.stop_device_monitor) services.stop_device_monitor();
      log::info(kConfigCommandsTarget, "🔓 已停止音频设备监视器", {}, trace.span);
      break;
    case BooleanSetting::auto_gain_control:
      if (services.set_auto_gain_enabled) services.set_auto_gain_enabled(value);
      log::info(kConfigCommandsTarget,
                std::string("AGC enabled setting updated: ") + (value ? "true" : "false"), {},
                trace.span);
      break;
    // The remaining settings have nothing to apply here. This branch also takes in new enumerators
    // silently, so a setting with a run-time effect needs its own case.
    default: break;
  }
}

// The name as the page sent it, lower-cased and without underscores.
std::string event_setting_name(std::string_view name) {
  // Auto_Start becomes auto_start and then autostart. Only underscores are dropped; other
  // separators would stay in the name.
  std::string lower = unicode::to_lower(name);
  std::erase(lower, '_');
  return lower;
}

asio::awaitable<CommandAnswer> save_boolean_setting(AsyncCommandCall call) {
  const sessions::TraceContext trace = sessions::create_trace_context(
      "save_boolean_setting", std::nullopt, std::nullopt, command_span(call.name));
  const std::string& name = call.args.get<std::string>("settingName");
  const bool value = call.args.get<bool>("value");
  const std::optional<BooleanSetting> setting = core::parse_boolean_setting_name(name);
  if (!setting) co_return commands::error_answer("Unknown boolean setting: " + name);
  // The desktop entry is switched before the file is written, so a refused switch leaves the
  // stored value as it was. Unlike toggle_autostart, this path does not check the entry again and
  // stores the value as asked.
  if (*setting == BooleanSetting::auto_start) {
    const LaunchAtLogin& login = config_services().launch_at_login;
    Result<> switched = value ? login.enable() : login.disable();
    if (!switched) {
      co_return commands::error_answer(std::string(value ? "Failed to enable autostart: "
                                                         : "Failed to disable autostart: ") +
                                       switched.error());
    }
  }
  if (Result<> written = write_boolean_setting_for_app(*setting, value); !written) {
    co_return commands::error_answer(written.error());
  }
  // The effects come before the event, so a window that reacts by reading the setting finds the
  // application already switched.
  apply_side_effects(*setting, value, trace);
  commands::emit_event("setting-changed",
                       nlohmann::ordered_json{{"setting", event_setting_name(name)}, {"value", value}});
  co_return commands::string_to_json_response(
      std::string(core::boolean_setting_display_name(*setting)) + " setting saved successfully");
}

asio::awaitable<CommandAnswer> get_boolean_setting(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string& name = call.args.get<std::string>("settingName");
  const std::optional<BooleanSetting> setting = core::parse_boolean_setting_name(name);
  if (!setting) co_return commands::error_answer("Unknown boolean setting: " + name);
  // The desktop entry outranks the file, as it can change without this command. If it cannot be
  // checked, control falls through to the stored value instead of answering with an error.
  if (*setting == BooleanSetting::auto_start) {
    if (Result<bool> enabled = config_services().launch_at_login.is_enabled()) {
      co_return commands::bool_answer(*enabled);
    }
  }
  co_return commands::to_answer(read_app_boolean_setting(*setting));
}

asio::awaitable<CommandAnswer> get_all_boolean_settings(AsyncCommandCall call) {
  (void)command_span(call.name);
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the page receives the settings in the order in which
  // they were loaded.
  for (const auto& [key, value] : core::load_all_boolean_settings()) settings[key] = value;
  co_return commands::value_answer(settings);
}

}  // namespace

void register_boolean_setting_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_boolean_setting", .async_body = &save_boolean_setting},
      {.name = "get_boolean_setting", .async_body = &get_boolean_setting},
      {.name = "get_all_boolean_settings", .async_body = &get_all_boolean_settings},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config

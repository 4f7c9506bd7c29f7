/*
 * Brings the application up on the main thread in numbered steps. The host and logging come first,
 * so the steps after them can use the directories and leave log records. Settings reach other
 * subsystems through the application state, so a step that reads a slot has to come after the one
 * that fills it. The chosen provider steers the key lookup, the storing of the key and the
 * local-model preload, and whether a usable key was found decides near the end if the main window
 * is shown. Longer work is spawned on the shared runtime, so its progress relative to these steps
 * is not fixed.
 */
#include "app/startup/setup_app.hpp"

#include <gtk/gtk.h>

#include <string>

#include "app/startup/setup_credentials.hpp"
#include "app/startup/setup_host.hpp"
#include "app/startup/setup_settings.hpp"
#include "app/startup/setup_shortcuts.hpp"
#include "app/startup/setup_triggers.hpp"
#include "app/startup/startup_tasks.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/device_priorities.hpp"
#include "autostart/startup_sync.hpp"
#include "commands/front_end_events.hpp"
#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/host_dirs.hpp"
#include "core/private_folders.hpp"
#include "core/provider_manager.hpp"
#include "crash/capture.hpp"
#include "host/log_targets.hpp"
#include "host/screen_monitor.hpp"
#include "host/window_activation.hpp"
#include "host/window_registry.hpp"
#include "input/shortcut_registration.hpp"
#include "log/log.hpp"
#include "log/log_files.hpp"
#include "log/logging_setup.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/pipeline_neighbour.hpp"
#include "telemetry/usage_events.hpp"
#include "transcription/local_model_warmup.hpp"
#include "tray/bubble_commands.hpp"
#include "tray/tray_desktop.hpp"
#include "tray/tray_process.hpp"
#include "tray/tray_state.hpp"

namespace murmurpad::app {
namespace {

namespace fs = std::filesystem;

// Hands the coroutine to the shared runtime and keeps no handle to it. The result type is free
// because the outcome is not received here, so a task has to report its own failure.
template <class T>
void spawn_task(asio::awaitable<T> task) {
  runtime::spawn_detached(runtime::global().executor(), std::move(task));
}

// The names and line numbers are logged, never the values: a value may be a key.
void log_ignored_dotenv(const DotenvOutcome& dotenv) {
  // Stays empty when no file is recorded, so the records below can carry the path field either
  // way.
  const std::string path = dotenv.file ? dotenv.file->string() : std::string();
  if (!dotenv.unread.empty()) {
    log::warn(host::kAppShellTarget, "Ignored the .env file: " + dotenv.unread, {{"path", path}});
  }
  for (const std::size_t line : dotenv.refused_lines) {
    log::warn(host::kAppShellTarget,
              "Ignored .env line " + std::to_string(line) + ": longer than " +
                  std::to_string(kLongestDotenvLine) + " bytes",
              {{"path", path}});
  }
  if (dotenv.stopped_at_line) {
    log::warn(host::kAppShellTarget,
              "Stopped reading the .env file at line " + std::to_string(*dotenv.stopped_at_line) +
                  ", which is not NAME=value; the lines after it are not applied",
              {{"path", path}});
  }
  for (const std::string& name : dotenv.ignored) {
    log::warn(
        host::kAppShellTarget,
        "Ignored .env variable " + name + ": a .env file supplies only API keys and the log filter",
        {{"path", path}});
  }
}

void log_build_metadata(const crash::BuildInfo& build) {
  log::info(host::kAppShellTarget, "Build metadata",
            {{"app_version", build.app_version},
             {"git_commit", build.git_commit},
             {"build_time_utc", build.build_time_utc},
             {std::string(crash::kCompilerVersionKey), build.compiler_version},
             {"target_triple", build.target_triple}});
}

// Resolves the settings directory, prepares the list from it, then registers it. The list has to
// be in the state before sync_shortcuts, which receives nothing but the state. An error at any
// stage goes back to setup_app, which ends start-up with it.
Result<> load_and_register_shortcuts(const SetupContext& context) {
  auto dir = core::resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  auto shortcuts = prepare_startup_shortcuts(*dir);
  if (!shortcuts) return fail(shortcuts.error());
  context.state.shortcuts->set(std::move(*shortcuts));
  return input::sync_shortcuts(context.state);
}

// Without a settings directory the manager is not initialized at all; in both failing cases
// start-up carries on after a warning.
void init_device_manager() {
  auto dir = core::resolve_app_config_dir();
  if (!dir) {
    log::warn(host::kAppShellTarget, "Failed to resolve device priority config path");
    return;
  }
  if (auto initialized = audio::init_audio_device_manager(*dir / "device_priorities.json")) {
    log::info(host::kAppShellTarget, "Audio device manager initialized with saved priorities");
  } else {
    log::warn(host::kAppShellTarget,
              "Failed to initialize audio device manager: " + initialized.error());
  }
}

// Passes the shared executor and the warm-up function in as one host object, which is filled
// completely before the move because its members cannot be relied on afterwards.
void init_provider_manager() {
  core::ProviderManagerHost host;
  host.executor = runtime::global().executor();
  host.warm_up_local_model = transcription::warm_up_local_model;
  core::initialize_provider_manager(std::move(host));
}

// Records the outcome of the key lookup. The initialized flag goes up in either case, so it tells
// that the check was made, not that a key exists.
void store_usable_key(const SetupContext& context, core::ApiProvider provider,
                      const StartupKey& found) {
  context.state.initialized->set(true);
  const std::string name(provider_log_name(provider));
  if (!found.usable) {
    log::warn(host::kAppShellTarget,
              "⚠️ No API key found for " + name + " during initialization");
    return;
  }
  log::info(host::kAppShellTarget, "✅ API key found for " + name + " during initialization");
  // A provider can be usable while the resolver refused to give a key; then the record above is
  // still written, but nothing is stored.
  if (found.key) store_startup_api_key(context.state, provider, *found.key);
}

void show_main_window_without_key(bool usable) {
  if (usable) {
    log::info(host::kAppShellTarget, "✅ 配置加载完成：API Key有效");
    return;
  }
  log::info(host::kAppShellTarget,
            "ℹ️ 配置加载完成：API Key无效或不存在，需要显示设置窗口");
  if (host::find_window("main") == nullptr) return;
  // setup_app switched to the accessory policy earlier; this goes back to the regular one before
  // the window is shown and focused. The result of showing it is dropped, so a failure here does
  // not stop start-up.
  host::set_activation_policy_regular();
  (void)host::show_and_focus_window("main");
}

// The monitor the bubble window is on, in physical pixels.
std::optional<platform::MonitorDescription> bubble_monitor() {
  // GTK calls belong on the main thread, so the lookup runs there and the caller waits at most 500
  // ms. The lambda captures nothing, so a late run would touch no local variable of the caller.
  auto answer = runtime::query_on_main<std::optional<platform::MonitorDescription>>(
      []() -> std::optional<platform::MonitorDescription> {
        host::AppWindow* bubble = host::find_window("bubble");
        if (bubble == nullptr) return std::nullopt;
        // Null until GTK has realized the widget, so a bubble that exists but is not yet realized
        // gives no monitor.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(bubble->gtk_window()));
        if (native == nullptr) return std::nullopt;
        GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // GDK reports geometry in application pixels and the factor as a whole number, so origin
        // and size are both multiplied. A 1920x1080 monitor at x 1920, y 0 with factor 2 becomes x
        // 3840, y 0, width 3840, height 2160.
        const int scale = gdk_monitor_get_scale_factor(monitor);
        return platform::MonitorDescription{
            .x = area.x * scale,
            .y = area.y * scale,
            .width = static_cast<std::uint32_t>(area.width * scale),
            .height = static_cast<std::uint32_t>(area.height * scale),
            .scale_factor = static_cast<double>(scale)};
      },
      std::chrono::milliseconds(500));
  // Two kinds of absence become one: no answer from the main thread, and an answer that found no
  // bubble, native window or monitor.
  return answer ? *answer : std::nullopt;
}

void start_screen_monitor() {
  host::ScreenMonitorHooks hooks;
  hooks.emit = [](const nlohmann::ordered_json& payload) {
    commands::emit_event("screen-parameters-changed", payload);
  };
  // A coroutine only to fit the hook's type: it awaits nothing, so once resumed the reset runs in
  // one go on the thread that resumed it.
  hooks.reset_bubble_position = []() -> asio::awaitable<Result<>> {
    co_return tray::reset_bubble_to_default_placement();
  };
  hooks.bubble_monitor = bubble_monitor;
  host::init_screen_monitor(std::move(hooks));
  log::info(host::kAppShellTarget, "✅ Screen monitor initialized");
}

void log_frontmost_app() {
  auto front = platform::platform_factories().active_window()->frontmost_app_and_title();
  // Without an answer from the platform the end record is left out; start-up still succeeds.
  if (!front) return;
  log::info(host::kAppShellTarget, "🎯 [APP-SETUP] END of setup - Frontmost app: '" +
                                       front->app_name + "', window: '" + front->window_title +
                                       "'");
}

}  // namespace

Result<> setup_app(const SetupContext& context) {
  const core::AppState& state = context.state;
  const StartupSeams& seams = context.seams;
  // 1-5: the host, logging, crash capture, old logs, the build record.
  set_app_host(std::make_shared<AppHost>());
  // Ends start-up on failure, since later problems such as a missing tray show up only as log
  // records.
  if (auto logging = log::init_logging(); !logging) return fail(logging.error());
  core::tidy_private_folders();
  log_ignored_dotenv(context.dotenv);
  crash::start_crash_capture(context.build);
  if (auto pruned = log::prune_old_log_files(); !pruned) {
    log::warn(host::kAppShellTarget, "Failed to clean up old logs: " + pruned.error());
  }
  log_build_metadata(context.build);

  // 6-8: the event emitters of audio and statistics, the trigger manager.
  // The audio events go straight to the front end's event channel, the same one the application
  // host's emitter sends through.
  auto emitter = std::make_shared<AppHost>();
  audio::install_audio_event_sink(std::make_shared<audio::FrontEndAudioEvents>());
  // This emitter is a second AppHost beside the one in the slot. Both wrap core::app_host_dirs()
  // and hold no other state, so either sends events in the same way.
  spawn_task(attach_stats_emitter(state.user_stats, emitter));
  start_trigger_manager();

  // 9-14: shortcuts, devices, providers, sessions, launch at login, permissions.
  if (auto registered = load_and_register_shortcuts(context); !registered) return registered;
  // From here on a failing step no longer makes setup_app return an error.
  init_device_manager();
  init_provider_manager();
  seams.sessions.init_session_pool(state);
  autostart::sync_launch_at_login();
  const StartupTaskContext tasks{.state = state, .seams = seams, .clock = &runtime::real_clock()};
  spawn_task(startup_permission_check(tasks));

  // 15-20: settings into the state, the usable key, the audio and local-model tasks.
  init_ui_language(state);
  // Read once and passed on, so the key lookup, the storing and the preload work for the same
  // provider, even when reading the file failed and Groq was taken.
  const core::ApiProvider provider = load_startup_provider(state);
  const StartupKey key = resolve_startup_api_key(state, provider);
  store_usable_key(context, provider, key);
  // Comes after the key was stored: for Mistral, a key that this call reads replaces the one just
  // put into the slot.
  load_startup_settings(state);
  log::info(host::kAppShellTarget, "🎤 预初始化音频流以避免首次录音延迟...");
  spawn_task(preinit_persistent_audio_stream(tasks));
  // The id is copied into a string of its own, as the task may run after this function has
  // returned.
  spawn_task(preload_local_model_runtime(tasks, std::string(core::api_provider_id(provider))));

  // 21-27: tray, bubble, the handles of the speech features and the remaining tasks.
  host::set_activation_policy_accessory();
  if (auto tray = tray::create_tray(); !tray) {
    log::error(host::kAppShellTarget, "❌ Failed to create system tray: " + tray.error());
  }
  if (auto bubble = tray::tray_desktop().create_bubble_window(); bubble) {
    log::info(host::kAppShellTarget, "✅ Bubble window created at startup");
  } else {
    log::error(host::kAppShellTarget,
               "❌ Failed to create bubble window at startup: " + bubble.error());
  }
  // Reached also when create_tray failed, so this call and the menu update have to cope with a
  // tray that was not created.
  tray::shell_tray().set_tray_state(tray::TrayState::Ready);
  seams.tray.schedule_menu_update(false, false);
  // The pipeline's tasks run on the process's one runtime.
  sessions::start_result_pipeline();
  core::load_retain_microphone_permission();
  spawn_task(telemetry::init_analytics(context.build.app_version));
  core::set_host(app_host());
  // One object serves as both arguments, because AppHost implements the directories as well as the
  // event emitter.
  seams.history.install_manager(app_host(), app_host());
  spawn_task(init_user_stats(tasks, app_host()));
  spawn_task(init_transcription_system_task(tasks));
  spawn_task(start_audio_device_listener(tasks));

  // 28-31: the main window, its handler, the screen monitor, the end record.
  show_main_window_without_key(key.usable);
  host::attach_main_window_handler(state);
  start_screen_monitor();
  log_frontmost_app();
  // Success means that the steps were gone through; spawned tasks may still be running, and the
  // tray or the bubble may be missing.
  return {};
}

}  // namespace murmurpad::app

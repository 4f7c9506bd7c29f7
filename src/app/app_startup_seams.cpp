/*
 * Supplies start-up and exit with the parts they reach through seams: the device monitor, the
 * transcription shutdown, the session pool, the tray updates and the history. Small functions for
 * the recording state and the tray are shared by the seams, the configuration services and the
 * telemetry commands, so all of them give the same answers. init_session_pool does most of the
 * wiring, in a fixed order, and shutdown waits for finished dictations to reach the history before
 * the exit goes on.
 */
#include "app/app_startup_seams.hpp"

#include "app/pipeline_neighbours.hpp"
#include "app/shortcut_handler.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/device_commands.hpp"
#include "audio/device_monitor.hpp"
#include "config/config_services.hpp"
#include "history/history_commands.hpp"
#include "history/history_startup.hpp"
#include "host/desktop.hpp"
#include "input/shortcut_commands.hpp"
#include "pipeline/history_writes.hpp"
#include "polish/translation_commands.hpp"
#include "realtime/realtime_streaming.hpp"
#include "runtime/main_thread.hpp"
#include "sessions/pipeline_neighbour.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "styles/style_commands.hpp"
#include "system/window_commands.hpp"
#include "telemetry/telemetry_commands.hpp"
#include "telemetry/usage_events.hpp"
#include "transcription/error_handling.hpp"
#include "transcription/failed_dictation.hpp"
#include "transcription/recording_preparation.hpp"
#include "transcription/transcription_neighbour.hpp"
#include "transcription/transcription_system.hpp"
#include "tray/bubble_commands.hpp"
#include "tray/desktop_tray_services.hpp"
#include "tray/pending_output_commands.hpp"
#include "tray/pipeline_bubble.hpp"
#include "tray/tray_desktop.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::app {
namespace {

// True when either the capture flag is up or the pool has a recording session; one of them alone
// is enough.
bool recording_active() {
  return sessions::capture_flag() || sessions::global_session_pool().has_recording_session();
}

// Only the Processing state counts, so a session that is still recording does not make this true.
bool any_session_processing() {
  return sessions::global_session_pool().any_in_state(sessions::SessionState::Processing);
}

void schedule_menu_update(bool recording, bool force) {
  tray::shell_tray().schedule_tray_menu_update(recording, force);
}

// Two bare flags come in, so their order matters to callers: recording first, transcribing second.
// The request names them from here on.
void schedule_icon_update(bool recording, bool transcribing) {
  tray::shell_tray().schedule_tray_icon_update(
      tray::TrayIconRequest{.recording = recording, .transcribing = transcribing});
}

// Reads the recording state once, so the menu and the icon are given the same value. The menu
// update is not forced.
void refresh_tray() {
  const bool recording = recording_active();
  schedule_menu_update(recording, false);
  schedule_icon_update(recording, any_session_processing());
}

// The configuration commands with the desktop's tray and windows.
void register_config_commands(const core::AppState& state) {
  // The desktop's services are the base; the calls that need the tray or a window are replaced
  // before the set is moved into the registration.
  config::ConfigServices services = config::desktop_config_services(state);
  services.main_window_exists = [] {
    const host::Desktop* desktop = host::installed_desktop();
    if (desktop == nullptr) return false;
    // Asked on the main thread with 500 ms for the answer. No answer is taken as no window.
    return runtime::query_on_main<bool>([desktop] { return desktop->window_exists("main"); },
                                        std::chrono::milliseconds(500))
        .value_or(false);
  };
  services.schedule_tray_menu_update = schedule_menu_update;
  services.schedule_tray_icon_update = schedule_icon_update;
  services.tray_state = [] {
    return static_cast<std::uint8_t>(tray::shell_tray().get_tray_state());
  };
  services.set_icon_as_template = [](bool template_flag) {
    // The flag is copied into the task, which may outlive this call; a missing status item is
    // skipped.
    runtime::run_on_main([template_flag] {
      if (tray::StatusItem* item = tray::tray_desktop().find_status_item("main")) {
        item->set_icon_as_template(template_flag);
      }
    });
  };
  config::register_config_commands(std::move(services));
}

// The coroutine owns the outcome, so its strings stay valid while the event is being sent. Whether
// the sending worked is ignored.
boost::asio::awaitable<void> report_translation(polish::TranslationOutcome outcome) {
  (void)co_await telemetry::track_translation_complete(
      std::move(outcome.engine), std::move(outcome.source), std::move(outcome.target),
      outcome.success, outcome.input_chars, outcome.output_chars, std::move(outcome.error));
}

}  // namespace

StartupSeams app_startup_seams() {
  StartupSeams seams;
  seams.audio.start_device_monitor = [] { audio::start_device_monitor(audio::audio_event_sink()); };
  seams.transcription.shutdown = []() -> boost::asio::awaitable<Result<>> {
    // The order matters: the workers stop first, so the empty write queued next stands behind the
    // records they made, and waiting for its answer waits for those records. The shutdown's own
    // result is held back until the clean-up is done.
    Result<> done = co_await transcription::global_transcription_manager().shutdown();
    // The records of the dictations the workers finished are on disk before the exit goes on.
    (void)co_await pipeline::queue_history_write([] {}).recv();
    // The last recording's temporary WAV file goes with the process.
    transcription::replace_last_audio_path(sessions::recording_environment()->state, std::nullopt);
    co_return done;
  };
  seams.sessions.init_session_pool = [](const core::AppState& state) {
    tray::set_tray_host(
        state, tray::make_desktop_tray_services(
                   {.trigger_frontend_update_check = system::trigger_frontend_update_check}));
    // The session pool and the pipeline's calls below are given the same desktop bubble.
    sessions::init_session_pool_with_pipeline(
        state,
        transcription::make_transcription_service(transcription::global_transcription_manager()),
        realtime::make_realtime_sessions(state),
        std::make_shared<tray::SessionTray>(tray::speech_tray()), tray::tray_desktop().bubble());
    // Must happen before the result pipeline starts, because it reads these calls without a lock.
    install_pipeline_neighbours(state, core::app_host_dirs(), tray::tray_desktop().bubble());
    tray::install_provider_spin();
    sessions::register_recording_commands();
    transcription::register_failed_dictation_commands();
    audio::register_device_commands();
    tray::register_bubble_commands(state);
    tray::record_app_handle();
    polish::register_translation_commands();
    styles::register_style_commands();
    polish::TranslationCommandHooks translation;
    // Refreshes the menu with the recording state of the current environment; without an
    // environment or a tray it does nothing.
    translation.target_language_saved = [] {
      const sessions::Env env = sessions::find_recording_environment();
      if (!env || !env->tray) return;
      env->tray->schedule_tray_menu_update(sessions::is_recording_active(env->state), false);
    };
    translation.report_translation = report_translation;
    polish::set_translation_command_hooks(std::move(translation));
    // The telemetry commands get the shared refresh, so the tray they update agrees with what the
    // seams report.
    telemetry::register_telemetry_commands({.state = state, .refresh_tray = refresh_tray});
    install_shortcut_handling(state);
    input::register_shortcut_commands(state);
    register_config_commands(state);
  };
  // The same functions serve refresh_tray above; a change to what counts as recording or
  // processing reaches both.
  seams.sessions.is_recording_active = recording_active;
  seams.sessions.any_session_processing = any_session_processing;
  seams.tray.schedule_menu_update = schedule_menu_update;
  seams.tray.schedule_icon_update = schedule_icon_update;
  seams.history.install_manager = history::start_history;
  return seams;
}

}  // namespace murmurpad::app

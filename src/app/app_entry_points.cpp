/*
 * Builds the table through which start-up and exit reach the audio, input, transcription, session,
 * tray and other subsystems. Filling it runs none of them: its entries are plain functions or
 * lambdas that look up the process-wide objects when they are called. The largest entry,
 * init_session_pool, sets the tray host, starts the sessions with their pipeline, and then
 * registers the front end's commands and the hooks between subsystems. The tray entries take plain
 * flags and numbers and turn them into the tray's own types here, so start-up needs none of those
 * types.
 */
#include "app/app_entry_points.hpp"

#include "app/pipeline_neighbours.hpp"
#include "app/shortcut_handler.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/auto_gain.hpp"
#include "audio/cue_sounds.hpp"
#include "audio/device_commands.hpp"
#include "audio/device_monitor.hpp"
#include "audio/device_priorities.hpp"
#include "audio/mute_guard.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "config/config_services.hpp"
#include "history/history_commands.hpp"
#include "history/history_startup.hpp"
#include "host/desktop.hpp"
#include "input/input_startup.hpp"
#include "input/shortcut_commands.hpp"
#include "input/shortcut_press.hpp"
#include "input/shortcut_registration.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/trigger_host_actions.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"
#include "polish/translation_commands.hpp"
#include "providers/provider_api_key.hpp"
#include "realtime/realtime_streaming.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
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
#include "transcription/local_model_warmup.hpp"
#include "transcription/recording_preparation.hpp"
#include "transcription/transcription_neighbour.hpp"
#include "transcription/transcription_system.hpp"
#include "tray/bubble_commands.hpp"
#include "tray/desktop_tray_services.hpp"
#include "tray/pending_output_commands.hpp"
#include "tray/pipeline_bubble.hpp"
#include "tray/queue_monitor.hpp"
#include "tray/tray_desktop.hpp"
#include "tray/tray_process.hpp"

namespace murmurpad::app {
namespace {

// At exit, on the blocking pool: undoes the mute guard's own mute, and only that one; a mute the
// user set stays.
Result<> restore_own_mute() {
  // With no mute of its own the exit succeeds at once and starts no reset.
  if (!audio::mute_guard().holds_own_mute()) return {};
  // The calling thread waits here until the reset coroutine has finished, so this must not be
  // called on a thread that the coroutine needs.
  auto reset = runtime::block_on(audio::reset_mute_guard());
  if (!reset) return fail(reset.error().text());
  // A reset that reports success is checked once more against the guard; if it still holds the
  // mute, the exit gets an error instead of a false success.
  if (audio::mute_guard().holds_own_mute()) return fail("the output is still muted");
  return {};
}

// The X11 hooks first, so the manager's platform and the shortcut plug-in find them; on a desktop
// without X11 the hub has logged why, and the hooks answer "Platform not supported".
void init_trigger_manager() {
  (void)platform::x11::install_x11_input_hooks();
  // Set before the trigger system starts, so the handler is in place when the first shortcut event
  // can arrive.
  input::global_shortcut_plugin().set_handler(input::spawn_shortcut_event);
  input::start_trigger_system(std::make_shared<input::SpeechTriggerHost>(
      sessions::make_trigger_host_services(), runtime::global().executor()));
}

// Start-up, the start-up tasks and the exit reach the shell instance of the tray.
void add_tray_entry_points(TrayEntryPoints& tray) {
  // Start-up calls the tray only through these entries. The lambdas look up the tray or its
  // desktop at each call, so this function may run before either is set up.
  tray.create_tray = tray::create_tray;
  tray.create_bubble_window = [] { return tray::tray_desktop().create_bubble_window(); };
  // The reset itself is synchronous; the coroutine only gives it the awaitable type of the entry.
  // It therefore runs when the result is awaited, not when the entry is called.
  tray.reset_bubble_position = []() -> boost::asio::awaitable<Result<>> {
    co_return tray::tray_desktop().reset_bubble_position();
  };
  // The state crosses as a bare number and the cast checks no range, so callers must pass the
  // value of a TrayState. The tray_state service below makes the opposite cast.
  tray.set_tray_state = [](std::uint8_t state) {
    tray::shell_tray().set_tray_state(static_cast<tray::TrayState>(state));
  };
  tray.schedule_menu_update = [](bool recording, bool force) {
    tray::shell_tray().schedule_tray_menu_update(recording, force);
  };
  // What start-up calls processing is the transcribing flag of the icon request.
  tray.schedule_icon_update = [](bool recording, bool processing) {
    tray::shell_tray().schedule_tray_icon_update(
        tray::TrayIconRequest{.recording = recording, .transcribing = processing});
  };
  tray.start_transcription_status_monitor = tray::start_transcription_status_monitor;
  tray.stop_queue_monitor = tray::stop_queue_monitor;
  tray.reset_tray_state = [] { tray::shell_tray().reset_tray_state(); };
  // Any phase but Ready counts as busy, so a phase added later is busy too unless this test
  // changes.
  tray.bubble_busy = [] {
    return tray::tray_desktop().bubble()->phase() != input::BubblePhase::Ready;
  };
}

// The configuration commands with the desktop's tray and windows.
void register_config_commands(const core::AppState& state) {
  // Starts from the desktop's set of services and overrides the ones that need the tray or a
  // window. The overrides must be made before the set is moved into the registration at the end.
  config::ConfigServices services = config::desktop_config_services(state);
  services.main_window_exists = [] {
    const host::Desktop* desktop = host::installed_desktop();
    // Without an installed desktop there can be no window, and the main thread is not asked.
    if (desktop == nullptr) return false;
    // The window is looked up on the main thread, and the answer has 500 ms to arrive. No answer
    // counts as false, so a false can also mean that the main thread was busy.
    return runtime::query_on_main<bool>([desktop] { return desktop->window_exists("main"); },
                                        std::chrono::milliseconds(500))
        .value_or(false);
  };
  services.schedule_tray_menu_update = [](bool recording, bool force) {
    tray::shell_tray().schedule_tray_menu_update(recording, force);
  };
  services.schedule_tray_icon_update = [](bool recording, bool transcribing) {
    tray::shell_tray().schedule_tray_icon_update(
        tray::TrayIconRequest{.recording = recording, .transcribing = transcribing});
  };
  services.tray_state = [] {
    return static_cast<std::uint8_t>(tray::shell_tray().get_tray_state());
  };
  services.set_icon_as_template = [](bool template_flag) {
    // The flag is captured by value because the task may run after this call has returned. The
    // status item is looked up inside the task, and nothing happens when there is none.
    runtime::run_on_main([template_flag] {
      if (tray::StatusItem* item = tray::tray_desktop().find_status_item("main")) {
        item->set_icon_as_template(template_flag);
      }
    });
  };
  config::register_config_commands(std::move(services));
}

// Takes the outcome by value, so its strings live in the coroutine and can be moved into the
// event. The result of the sending is dropped: a failed report does not become a failed
// translation.
boost::asio::awaitable<void> report_translation(polish::TranslationOutcome outcome) {
  (void)co_await telemetry::track_translation_complete(
      std::move(outcome.engine), std::move(outcome.source), std::move(outcome.target),
      outcome.success, outcome.input_chars, outcome.output_chars, std::move(outcome.error));
}

}  // namespace

// The lambdas set here capture nothing, so the returned table can be copied and kept for as long
// as the process runs.
SubsystemEntryPoints app_entry_points() {
  SubsystemEntryPoints entries;
  // The audio events go straight to the front end's event channel, the same one the application
  // host's emitter sends through.
  entries.audio.set_event_emitter = [](std::shared_ptr<telemetry::EventEmitter>) {
    // The emitter that start-up passes is ignored; a front-end sink is made and installed in its
    // place.
    audio::install_audio_event_sink(std::make_shared<audio::FrontEndAudioEvents>());
  };
  entries.audio.init_device_manager = audio::init_audio_device_manager;
  entries.audio.set_cue_sounds_enabled = audio::set_beep_sounds_enabled;
  entries.audio.set_auto_gain_enabled = audio::set_auto_gain_enabled;
  entries.audio.start_persistent_stream = [] { return audio::start_persistent_audio_manager(); };
  entries.audio.start_device_monitor = [] {
    // The sink is fetched when the monitor starts, not when the table is built, so
    // set_event_emitter has to be called first for its sink to be the one passed on.
    audio::start_device_monitor(audio::audio_event_sink());
  };
  entries.audio.stop_device_monitor = audio::stop_device_monitor;
  entries.audio.release_persistent_stream = audio::release_persistent_audio_stream;
  entries.audio.restore_own_mute = restore_own_mute;
  entries.output.install_update_forwarder = tray::install_transcription_update_forwarder;
  // The pipeline's tasks run on the process's one runtime, whichever executor start-up names.
  entries.output.set_text_output_runtime = [](boost::asio::any_io_executor) {
    sessions::start_result_pipeline();
  };
  entries.triggers.init_trigger_manager = init_trigger_manager;
  entries.telemetry.init_analytics = telemetry::init_analytics;
  entries.triggers.sync_shortcuts = input::sync_shortcuts;
  entries.transcription.initialize = [] {
    return transcription::global_transcription_manager().initialize();
  };
  entries.transcription.shutdown = []() -> boost::asio::awaitable<Result<>> {
    // The result is kept instead of returned at once, so the temporary file is dealt with after a
    // failed shutdown too; the caller still gets the error at the end.
    Result<> done = co_await transcription::global_transcription_manager().shutdown();
    // The last recording's temporary WAV file goes with the process.
    transcription::replace_last_audio_path(sessions::recording_environment()->state, std::nullopt);
    co_return done;
  };
  entries.transcription.warm_up_local_model = transcription::warm_up_local_model;
  // Runs as one sequence with the application state: first the tray host, then the session pool,
  // then the pipeline's calls, and the commands after them. Moving a step means checking what the
  // later ones take from it.
  entries.sessions.init_session_pool = [](const core::AppState& state) {
    tray::set_tray_host(
        state, tray::make_desktop_tray_services(
                   {.trigger_frontend_update_check = system::trigger_frontend_update_check}));
    // The pool receives transcription, realtime and tray as objects. It is given the same bubble
    // as the pipeline's calls below, so both show their progress in one place.
    sessions::init_session_pool_with_pipeline(
        state,
        transcription::make_transcription_service(transcription::global_transcription_manager()),
        realtime::make_realtime_sessions(state),
        std::make_shared<tray::SessionTray>(tray::speech_tray()), tray::tray_desktop().bubble());
    // The pipeline reads these calls without a lock, so they must be in place before
    // set_text_output_runtime starts it.
    install_pipeline_neighbours(state, core::app_host_dirs(), tray::tray_desktop().bubble());
    tray::install_provider_spin();
    sessions::register_recording_commands();
    audio::register_device_commands();
    tray::register_bubble_commands(state);
    tray::record_app_handle();
    polish::register_translation_commands();
    styles::register_style_commands();
    polish::TranslationCommandHooks translation;
    // After a new target language is saved the tray menu is rebuilt. Without a recording
    // environment, or with one that has no tray, there is nothing to refresh and the call returns
    // quietly.
    translation.target_language_saved = [] {
      const sessions::Env env = sessions::find_recording_environment();
      if (!env || !env->tray) return;
      env->tray->schedule_tray_menu_update(sessions::is_recording_active(env->state), false);
    };
    translation.report_translation = report_translation;
    // Both hooks must be filled by now, since the set is moved away here.
    polish::set_translation_command_hooks(std::move(translation));
    // The recording state is read once and passed to both the menu and the icon, so one refresh
    // cannot show two different answers.
    telemetry::register_telemetry_commands(
        {.state = state, .refresh_tray = [] {
           const bool recording =
               sessions::capture_flag() || sessions::global_session_pool().has_recording_session();
           tray::shell_tray().schedule_tray_menu_update(recording, false);
           tray::shell_tray().schedule_tray_icon_update(
               tray::TrayIconRequest{.recording = recording,
                                     .transcribing = sessions::global_session_pool().any_in_state(
                                         sessions::SessionState::Processing)});
         }});
    install_shortcut_handling(state);
    input::register_shortcut_commands(state);
    register_config_commands(state);
  };
  // Either sign is enough: with the capture flag down but a recording session in the pool, the
  // answer is still true. The tray refresh above uses the same test, and the two should change
  // together.
  entries.sessions.is_recording_active = [] {
    return sessions::capture_flag() || sessions::global_session_pool().has_recording_session();
  };
  entries.sessions.any_session_processing = [] {
    return sessions::global_session_pool().any_in_state(sessions::SessionState::Processing);
  };
  // The exit goes on whatever the plug-in answers.
  entries.triggers.unregister_all_shortcuts = [] {
    (void)input::global_shortcut_plugin().unregister_all();
  };
  entries.providers.resolve_api_key = providers::resolve_provider_api_key;
  add_tray_entry_points(entries.tray);
  entries.history.install_manager = history::start_history;
  return entries;
}

}  // namespace murmurpad::app

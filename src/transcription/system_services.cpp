/*
 * Builds the table of functions through which the transcription queue and its workers reach the
 * provider manager, the session pool, the tray, the bubble and the history. The lambdas in
 * application_services look their targets up at the moment of the call, so the table can be built
 * before the application is set up. History records go through one process-wide slot, which
 * start-up has to fill before the first dictation ends: recording through the empty slot panics
 * instead of losing the record.
 */
#include "transcription/system_services.hpp"

#include "core/provider_manager.hpp"
#include "input/shortcut_registration.hpp"
#include "pipeline/result_processor.hpp"
#include "pipeline/result_processor_state.hpp"
#include "providers/volcano_errors.hpp"
#include "runtime/panic.hpp"
#include "runtime/set_once.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "transcription/error_handling.hpp"
#include "transcription/failed_dictation.hpp"

namespace murmurpad::transcription {
namespace {

runtime::SetOnce<std::function<Result<>(HistoryEntry)>> g_history_recorder;

// Resumes once show_error_in_bubble is done; its answer alone decides whether the Escape shortcut
// is given up here.
boost::asio::awaitable<void> show_failure_and_hide_bubble(core::SessionId session_id,
                                                          core::TranscriptionError error) {
  ErrorNotice notice = describe_transcription_error(error);
  const bool persistent = co_await show_error_in_bubble("Transcription", std::move(notice),
                                                        session_id, "transcription-failed");
  // The persistent error bubble keeps Escape, which dismisses it.
  if (!persistent) input::unregister_escape_shortcut();
}

}  // namespace

// The result of set is dropped, so a caller does not learn here whether its recorder was taken;
// history_recorder_installed only tells that one is present.
void set_history_recorder(std::function<Result<>(HistoryEntry)> recorder) {
  (void)g_history_recorder.set(std::move(recorder));
}

bool history_recorder_installed() {
  return g_history_recorder.get() != nullptr;
}

// Start-up installs the history's recorder and refuses to go on without it.
Result<> record_in_history(HistoryEntry entry) {
  const auto* recorder = g_history_recorder.get();
  if (recorder == nullptr) panic("a transcription finished before the history recorder was set");
  return (*recorder)(std::move(entry));
}

SystemServices application_services() {
  SystemServices services;
  services.clock = &runtime::real_clock();
  services.dispatch = dispatch_batch_transcription;
  services.start_result_pipeline = [] { pipeline::start_result_processor(); };
  services.current_provider = []() -> std::optional<std::string> {
    auto manager = core::global_provider_manager();
    // Without an app handle the answer is nullopt, and the manager's initialize then keeps its
    // default of three workers.
    if (!manager->has_app_handle()) return std::nullopt;
    return manager->get_current_provider();
  };
  services.record_transcription_in_history = record_in_history;
  services.processing_complete = [](const core::SessionId& id, std::uint64_t generation) {
    sessions::recording_environment()->pool->processing_complete(id, generation);
  };
  services.release_tray_transcribing_when_idle = [] {
    sessions::Env env = sessions::recording_environment();
    // While any session is in Processing the tray is left alone: of two sessions in that state, a
    // call after the first has left it returns here, and a call after the second goes on.
    if (env->pool->any_in_state(sessions::SessionState::Processing)) return;
    env->tray->clear_animation_flag(sessions::TrayState::Transcribing);
    // The animation flag is cleared in either case, but the tray state stays while manual
    // transcriptions are still counted.
    if (env->tray->manual_transcriptions() == 0) {
      env->tray->release_tray_state(sessions::TrayState::Transcribing);
    }
  };
  services.read_front_window = []() -> std::optional<pipeline::FrontWindowRead> {
    const pipeline::PipelineHooks& hooks = pipeline::result_processor_state().hooks;
    if (!hooks.app_available || !hooks.front_window) return std::nullopt;
    return hooks.front_window();
  };
  services.has_app = [] { return core::global_provider_manager()->has_app_handle(); };
  services.show_failure_and_hide_bubble = show_failure_and_hide_bubble;
  services.keep_failed_dictation = keep_failed_dictation;
  services.notify_volcano_model_not_activated = [](std::string model, std::string version) {
    providers::notify_volcano_model_not_activated(core::global_provider_manager()->has_app_handle(),
                                                  model, version);
  };
  return services;
}

}  // namespace murmurpad::transcription

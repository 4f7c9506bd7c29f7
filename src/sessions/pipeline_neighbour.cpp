/*
 * Joins the recording sessions and the result pipeline in both directions. Calls from the sessions
 * go through a ResultPipeline object that forwards to the pipeline's free functions; calls back go
 * through a table of hooks that reach the pool, bubble, tray and usage events of one shared
 * environment. Start-up builds that environment, installs it and only then fills the table from
 * the installed one. When a session's output is over, the tray hook moves the tray back towards
 * idle and looks again a little later.
 */
#include "sessions/pipeline_neighbour.hpp"

#include <chrono>

#include "audio/mute_guard.hpp"
#include "commands/front_end_events.hpp"
#include "pipeline/ai_editing.hpp"
#include "pipeline/chat_client.hpp"
#include "pipeline/polish_decisions.hpp"
#include "pipeline/result_processor.hpp"
#include "pipeline/session_output_order.hpp"
#include "pipeline/translation_client.hpp"
#include "polish/post_edit_tracking.hpp"
#include "providers/groq_service.hpp"
#include "runtime/clock.hpp"
#include "runtime/panic.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/desktop_text_output.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "sessions/telemetry_usage.hpp"

namespace murmurpad::sessions {
namespace {

// Holds no state of its own: what is registered, cancelled or pending lives behind the pipeline
// functions, so two instances act on the same data.
class PipelineNeighbour final : public ResultPipeline {
 public:
  asio::awaitable<void> register_session_output_order(core::SessionId session_id) override {
    co_await pipeline::register_session_output_order(std::move(session_id));
  }
  asio::awaitable<void> cancel_session_output(core::SessionId session_id) override {
    co_await pipeline::cancel_session_output(std::move(session_id));
  }
  asio::awaitable<void> mark_session_cancelled(core::SessionId session_id) override {
    co_await pipeline::mark_session_cancelled(std::move(session_id));
  }
  asio::awaitable<bool> has_pending_outputs() override {
    co_return co_await pipeline::has_pending_results();
  }
  asio::awaitable<std::optional<core::SessionId>> output_queue_front() override {
    co_return co_await pipeline::output_queue_front();
  }
  asio::awaitable<Result<bool>> reject_pending_polish() override {
    co_return co_await pipeline::postprocess_and_output_text(std::nullopt, true);
  }
  void attach_selection_context(const core::SessionId& session_id) override {
    output::attach_selection_context(session_id);
  }
  asio::awaitable<std::string> edit_sessionless_text(std::string text,
                                                     std::optional<std::string> translation_target,
                                                     std::string model,
                                                     bool native_translation) override {
    // A text that the provider has already translated sets skip_translation, so the editing stage
    // does not translate it a second time even when a target is given.
    pipeline::AiEditingInput input;
    input.text = std::move(text);
    input.translation_target = std::move(translation_target);
    input.model = std::move(model);
    input.skip_translation = native_translation;
    pipeline::AiEditingResult edited =
        co_await pipeline::apply_ai_editing(std::move(input), pipeline::result_processor_state());
    co_return std::move(edited.final_text);
  }
};

// The mode crosses to the pipeline as its plain enumerator value, with kNoShortcutMode standing
// for an absent one; no enumerator may take that value, or the two cases could not be told apart.
std::uint8_t shortcut_mode_byte(std::optional<core::ShortcutMode> mode) {
  if (!mode) return pipeline::kNoShortcutMode;
  return static_cast<std::uint8_t>(*mode);
}

void emit_transcription_update(std::string text, bool is_final, core::SessionId session_id) {
  nlohmann::ordered_json payload;
  payload["text"] = std::move(text);
  payload["is_final"] = is_final;
  payload["timestamp"] = runtime::unix_millis();
  payload["display_in_bubble"] = true;
  payload["session_id"] = std::move(session_id);
  commands::emit_event("transcription-update", payload);
}

// A manual re-transcription runs outside the pool: the tray's own flag and count tell of it.
bool nothing_records_or_transcribes(const Env& env) {
  // All four have to be clear: a single manual transcription still counted makes this false even
  // with an empty pool.
  return !env->pool->has_recording_session() &&
         !env->pool->any_in_state(SessionState::Processing) && !env->tray->transcribing() &&
         env->tray->manual_transcriptions() == 0;
}

// A second look 700 ms later, for a state that a session set between the output's end and the
// first look (a late "transcribing" of a session that has just finished).
asio::awaitable<void> delayed_tray_idle_reset(Env env) {
  // The environment is taken by value because this task is detached and outlives the call that
  // spawned it; a reference could dangle by the end of the sleep.
  co_await env->clock->sleep_for(std::chrono::milliseconds(700));
  // Both conditions are read after the sleep, so a recording that began within the 700 ms keeps
  // its tray state.
  if (env->tray->tray_state() != TrayState::Ready && nothing_records_or_transcribes(env)) {
    env->tray->force_tray_state(TrayState::Ready);
  }
}

// Back towards idle once a session's output is over: forced when nothing records or
// transcribes any more, else through the tray's priority rules, and looked at again 700 ms
// later. An idle tray gets its idle icon drawn again when nothing records or transcribes.
void update_tray_after_output(const Env& env) {
  if (env->tray->tray_state() != TrayState::Ready) {
    if (nothing_records_or_transcribes(env)) {
      env->tray->force_tray_state(TrayState::Ready);
    } else {
      // Something is still busy, for example a second session recording while the first one's text
      // was delivered, so the request may be ignored and must not be forced.
      env->tray->set_tray_state(TrayState::Ready);
    }
    runtime::spawn_detached(env->executor, delayed_tray_idle_reset(env));
    return;
  }
  if (nothing_records_or_transcribes(env)) env->tray->schedule_idle_tray_icon();
  env->tray->schedule_tray_menu_update(env->pool->has_recording_session(), false);
}

}  // namespace

// Each lambda that needs the environment holds its own shared pointer to it, so the environment
// lives at least as long as the table and its copies.
pipeline::PipelineHooks pipeline_hooks(Env env) {
  pipeline::PipelineHooks hooks;
  hooks.app_available = true;
  hooks.state = env->state;
  hooks.session_state =
      [env](const core::SessionId& id) -> std::optional<pipeline::PoolSessionState> {
    SessionRef session = env->pool->find_session_by_id(id);
    if (!session) return std::nullopt;
    // The cast goes by number, so both enumerations must give the same value to the same state;
    // reordering one of them alone would still compile and report wrong states.
    return static_cast<pipeline::PoolSessionState>(session->state());
  };
  hooks.remove_shortcut_start_token = remove_shortcut_start_token;
  // The pool side answers with an optional mode and the hook with a byte, hence the wrapper, while
  // the neighbouring marks are assigned directly.
  hooks.take_shortcut_mode = [](const core::SessionId& id) {
    return shortcut_mode_byte(take_session_shortcut_mode(id));
  };
  hooks.take_style_mode = take_session_style_mode;
  hooks.take_execute_instruction_mark = take_execute_instruction_mark;
  hooks.take_enter_after_output_mark = take_enter_after_output_mark;
  hooks.capturing = capture_flag;
  hooks.emit_bubble_phase = [env](BubblePhase phase, std::optional<core::SessionId> id) {
    (void)env->bubble->emit_bubble_phase(phase, std::move(id));
  };
  hooks.set_bubble_phase = [env](BubblePhase phase) { env->bubble->store_phase(phase); };
  hooks.bubble_phase = [env] { return env->bubble->phase(); };
  hooks.active_bubble_session = [env] { return env->bubble->get_active_bubble_session(); };
  hooks.request_bubble_hide = [env](std::string reason, core::SessionId id) {
    return env->bubble->request_bubble_hide(std::move(reason), std::move(id));
  };
  hooks.hide_floating_bubble = [env](std::string reason) {
    return env->bubble->hide_floating_bubble(std::move(reason));
  };
  hooks.set_bubble_click_through = [env](bool enabled) {
    return env->bubble->set_bubble_click_through(enabled);
  };
  hooks.update_tray_after_output = [env] { update_tray_after_output(env); };
  hooks.start_post_edit_tracking = [env](const core::SessionId& id, const std::string& text) {
    // Tracking gets its own learning object for each text, built from the state and the function
    // that fetches the key, so no key is read here.
    polish::PostEditTracking tracking{
        polish::VocabularyLearning{env->state, providers::get_groq_api_key}};
    polish::start_post_edit_tracking(runtime::global().executor(), std::move(tracking), id, text);
  };
  hooks.chat_completion = pipeline::send_chat_request;
  hooks.translate = pipeline::translate_with_engine;
  hooks.final_result = [env](const std::string& text, bool is_final, const core::SessionId& id) {
    // The text is stored before the event goes out, so a listener that asks for the last result
    // finds it already set. Without a last_result_text holder only the event is sent. Interim and
    // final texts both pass through here.
    if (env->state.last_result_text) env->state.last_result_text->set(text);
    emit_transcription_update(text, is_final, id);
  };
  // The coroutine body reaches env through the lambda object, so the hook must stay alive until
  // the returned awaitable has run.
  hooks.send_usage_event = [env](std::string name,
                                 nlohmann::ordered_json params) -> asio::awaitable<void> {
    std::map<std::string, std::string> flat;
    for (const auto& [key, value] : params.items()) {
      // Strings are copied as they are, since dump would put quotes around them; other values
      // become JSON text. Thus {"mode": "fast", "count": 3, "ok": true} turns into fast, 3 and
      // true.
      flat[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    co_await env->usage->send_ga4_event(std::move(name), std::move(flat));
  };
  return hooks;
}

std::shared_ptr<ResultPipeline> make_result_pipeline() {
  return std::make_shared<PipelineNeighbour>();
}

void init_session_pool_with_pipeline(core::AppState state,
                                     std::shared_ptr<TranscriptionService> transcription,
                                     std::shared_ptr<RealtimeSessions> realtime,
                                     std::shared_ptr<TrayIcon> tray,
                                     std::shared_ptr<BubbleWindow> bubble) {
  // Checked before anything is built, because the hooks and the tray code dereference these
  // pointers without a test of their own.
  if (!transcription || !realtime || !tray || !bubble) {
    panic("the recording environment needs its transcription, realtime, tray and bubble");
  }
  // The pool, mute guard and clock are raw pointers to process-wide objects that the environment
  // does not own; they have to outlive it.
  RecordingEnvironment env{.state = std::move(state),
                           .pool = &global_session_pool(),
                           .mute_guard = &audio::mute_guard(),
                           .clock = &runtime::real_clock(),
                           .executor = runtime::global().executor(),
                           .transcription = std::move(transcription),
                           .pipeline = make_result_pipeline(),
                           .realtime = std::move(realtime),
                           .usage = make_telemetry_usage(),
                           .bubble = std::move(bubble),
                           .tray = std::move(tray),
                           .text_output = std::make_shared<DesktopTextOutput>()};
  // When an environment is already in place the function leaves here, so the hooks stay bound to
  // the installed one and never point at a rejected newcomer.
  if (!install_recording_environment(std::move(env))) return;
  // Read back from the installed environment because the local one has been moved from.
  pipeline::result_processor_state().hooks = pipeline_hooks(recording_environment());
}

void start_result_pipeline() {
  pipeline::start_result_processor();
}

}  // namespace murmurpad::sessions

// The start of a dictation. The feedback (Escape, Caps Lock lamp, tray) is given before the
// audio stream is confirmed, so a press feels immediate; a failing or cancelled audio start is
// rolled back through the abort. A cancel is recognised at two points only: it clears AppState's
// current recording session, which the start reads before and after the audio start.
#include <memory>

#include "audio/cue_sounds.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "core/provider_manager.hpp"
#include "core/ui_language.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/start_failure.hpp"
#include "telemetry/redaction.hpp"
#include "unicode/text.hpp"

namespace murmurpad::sessions {
namespace {

// Starts run one at a time up to the point where their recording is current, so two starts
// cannot both find the pool idle. Cancels and stops never take it.
runtime::AsyncMutex& start_lock() {
  static runtime::AsyncMutex* const lock = new runtime::AsyncMutex();
  return *lock;
}

asio::awaitable<void> reject_pending_polish_task(std::shared_ptr<ResultPipeline> pipeline) {
  Result<bool> rejected = co_await pipeline->reject_pending_polish();
  if (rejected && *rejected) {
    log::info(kCommandsTarget, "📋 Auto-rejected pending polish decision on new recording start");
  }
}

asio::awaitable<void> send_failure_events(std::shared_ptr<UsageEvents> usage, std::string type,
                                          std::string error) {
  const std::string message = telemetry::redact_sensitive_text(error);
  nlohmann::ordered_json properties;
  properties["error_type"] = type;
  properties["error_message"] = message;
  std::map<std::string, std::string> params;
  params["error_type"] = type;
  params["error_message"] = message;
  co_await usage->send_posthog_event(std::string("recording failed"), properties);
  co_await usage->send_ga4_event(std::string("recording_fail"), std::move(params));
}

asio::awaitable<void> send_start_event(std::shared_ptr<UsageEvents> usage) {
  co_await usage->track_recording_start();
}

// A start from a shortcut, a trigger or the tray has no window of its own that could show its
// answer: the bubble shows it, as it shows other errors, until the user answers it.
asio::awaitable<void> show_start_failure(Env env, std::string message) {
  Result<> shown = co_await env->bubble->show_clickable_bubble(std::nullopt, std::move(message),
                                                               std::string("error"), std::nullopt);
  if (!shown)
    log::warn(kCommandsTarget, "⚠️ Failed to show start failure in bubble: " + shown.error());
}

asio::awaitable<Result<std::string>> audio_start_failed(Env env, core::SessionId id,
                                                        std::string error,
                                                        std::optional<std::string> source,
                                                        log::SpanRef span) {
  co_await abort_recording_cleanup(env, std::string("audio stream failed to start"));
  log::info(kCommandsTarget, "❌ 录音启动失败: " + error, {}, span);
  StartFailure failure = classify_start_failure(error, core::current_ui_language());
  log::info(kCommandsTarget,
            failure.log.empty() ? "🔍 未知录音错误: " + error : std::string(failure.log), {}, span);
  runtime::spawn_detached(env->executor,
                          send_failure_events(env->usage, std::string(failure.error_type), error));
  (void)remove_shortcut_start_token(id);
  // The main window shows the answer itself.
  if (source != "ui") co_await show_start_failure(env, failure.message);
  co_return fail(std::move(failure.message));
}

// The local model is loaded while the audio starts; the recording does not wait for it.
void warm_up_local_model_if_selected(const Env& env, const TraceContext& trace) {
  std::string provider = core::current_provider_id();
  if (!unicode::ascii_iequals(provider, "local")) return;
  runtime::spawn_detached(env->executor,
                          env->transcription->warm_up_local_model(
                              std::move(provider), create_stage_span(trace, "local_model_warmup")));
}

}  // namespace

asio::awaitable<Result<std::string>> start_voice_recording(Env env,
                                                           std::optional<std::string> source) {
  TraceContext trace = create_trace_context("start_voice_recording");
  runtime::AsyncMutex::Guard serialised = co_await start_lock().lock();
  SessionPool& pool = *env->pool;
  const core::AppState& state = env->state;

  const bool capturing = capture_flag();
  const bool busy = capturing || pool.has_recording_session();
  const bool processing = pool.any_in_state(SessionState::Processing);
  const bool marked = is_recording_in_app_state(state);
  if (busy) {
    log::info(kCommandsTarget, "🔁 Start requested while recording; stopping instead", {},
              trace.span);
    if (!capturing) {
      log::info(kCommandsTarget,
                "🧹 Pool reports recording but hardware idle; recycling sessions...", {},
                trace.span);
      pool.log_snapshot("self_heal_start_busy");
      pool.recycle();
      pool.log_snapshot("self_heal_after_recycle");
    }
    Result<std::string> stopped = co_await stop_recording_if_active(env);
    if (!stopped) {
      log::error(kCommandsTarget, "Failed to stop recording while toggling: " + stopped.error(), {},
                 trace.span);
    }
    co_return std::string("Recording stopped");
  }
  if (!processing && marked) {
    force_idle_fallback(*env, "stale session flags on start");
    co_return std::string("Stale recording state cleared");
  }

  runtime::spawn_detached(env->executor, reject_pending_polish_task(env->pipeline));
  log::info(kCommandsTarget, "🎤 用户开始录音，直接尝试启动音频录制（提前更新UI状态）...", {},
            trace.span);
  audio::set_beep_sounds_enabled(load_beep_sounds_enabled(state));

  // Short capture fragments before the pool's session opens the capture's gate: the sound the idle
  // stream gathered before this press is dropped, nothing after it.
  const auto prepare = [span = trace.span] { audio::prepare_capture_for_recording(span); };
  (void)co_await runtime::run_blocking(prepare);
  Result<core::SessionId> started = pool.start_recording(source.value_or("unknown"), trace);
  if (!started) {
    (void)co_await runtime::run_blocking([] { audio::return_capture_to_idle(); });
    log::info(kCommandsTarget, "❌ 无法开始 SessionPool 录音: " + started.error(), {}, trace.span);
    co_return fail(started.error());
  }
  const core::SessionId id = *started;
  core::reset_pipeline_cancel(id);
  record_span_session_id(trace, id);
  set_current_recording_session(state, id);
  log::info(kCommandsTarget, "✅ 创建新的录音会话 ID: " + id, {}, trace.span);
  if (Result<> escape = register_escape_shortcut(); !escape) {
    log::error(kCommandsTarget,
               "⚠️ Warning: Failed to register Escape shortcut: " + escape.error(), {},
               trace.span);
  }
  capslock_led_on();
  hand_marks_to_session(id);

  co_await env->pipeline->register_session_output_order(id);
  env->pipeline->attach_selection_context(id);
  log::info(kCommandsTarget, "📋 会话 " + id + " 已注册到输出顺序队列", {}, trace.span);

  if (state.current_recording->get() != id) {
    log::info(kCommandsTarget,
              "⚠️ 录音会话已被取消（快速取消场景），跳过底层录音启动",
              {}, trace.span);
    co_await abort_recording_cleanup(env, std::string("session cancelled before audio start"));
    co_return std::string("Recording cancelled before audio stream started");
  }

  runtime::JoinHandle<Result<std::string>> capture = runtime::spawn(
      env->executor,
      audio::start_persistent_recording(create_stage_span(trace, "start_recording_session")));
  warm_up_local_model_if_selected(env, trace);
  // The start cue itself is the mute reference counter's: it plays it on the first active
  // recording whether or not muting is on, so a second one here would sound twice.
  const bool deferred = input::SHORT_PRESS_PENDING.load(std::memory_order_acquire);
  if (deferred) {
    log::info(kCommandsTarget, "🤫 Deferring start beep/mute for this recording", {}, trace.span);
  } else if (audio::beep_sounds_enabled() && !load_mute_when_dictating(state)) {
    log::info(kCommandsTarget, "🔊 播放录音开始提示音（非静音模式）", {}, trace.span);
  }
  if (deferred) {
    log::info(kCommandsTarget, "🤫 Deferring tray recording state until short press confirmed",
              {}, trace.span);
  } else {
    env->tray->set_tray_state(TrayState::Recording);
    env->tray->schedule_tray_menu_update(true, false);
    env->tray->schedule_tray_tooltip_update(std::string(kRecordingTooltip));
  }
  log::info(kCommandsTarget,
            "📢 [AUDIO] Bubble UI will be driven by UISubscriber events (SessionPool start)", {},
            trace.span);

  runtime::JoinResult<Result<std::string>> joined = co_await capture.join();
  if (!joined) co_return fail("录音任务启动失败: " + joined.error().text());
  if (!*joined) co_return co_await audio_start_failed(env, id, joined->error(), source, trace.span);

  if (state.current_recording->get() != id) {
    log::info(kCommandsTarget, "⚠️ 会话在音频流启动期间被取消，立即回滚", {},
              trace.span);
    (void)audio::take_recorded_samples();
    co_await abort_recording_cleanup(env,
                                     std::string("session cancelled while awaiting audio start"));
    co_return std::string("Recording cancelled before audio stream became active");
  }
  set_current_recording_session(state, std::nullopt);
  set_current_session_id(state, id);
  serialised.unlock();

  if (unicode::ascii_iequals(core::current_provider_id(), "local")) {
    if (Result<> preview = env->transcription->start_local_preview(id); !preview) {
      log::warn(kCommandsTarget, "⚠️ Failed to start local preview: " + preview.error(), {},
                trace.span);
    }
  }

  // The recording goes on whatever the realtime side answers; its error is the start's answer.
  Result<> realtime = co_await env->realtime->start_realtime_session(id);
  if (!realtime) co_return fail(realtime.error());
  log::info(kCommandsTarget, "🔴 开始录音 - 图标开始闪烁", {}, trace.span);
  runtime::spawn_detached(env->executor, send_start_event(env->usage));
  co_return id;
}

}  // namespace murmurpad::sessions

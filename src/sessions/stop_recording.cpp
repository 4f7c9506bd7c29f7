// The stop of a dictation. It transcribes nothing itself: the pool's "recording.end" makes the
// transcriber take the session's audio, while the stop finishes the capture, restores the audio
// output, and updates the bubble, the tray and the Caps Lock lamp.
#include <memory>

#include "audio/mute_guard_coordinator.hpp"
#include "audio/recorded_audio.hpp"
#include "commands/front_end_events.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"
#include "pipeline/dictation_target.hpp"
#include "runtime/blocking.hpp"
#include "runtime/task.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

asio::awaitable<void> send_complete_event(std::shared_ptr<UsageEvents> usage, double duration) {
  std::map<std::string, std::string> params;
  // std::to_string writes a double with six decimals, so 2.5 seconds is sent as "2.500000".
  params["duration_seconds"] = std::to_string(duration);
  params["segments_count"] = "1";
  co_await usage->send_ga4_event(std::string("recording_complete"), std::move(params));
}

// A recording of more than a second that left nothing to recognise held only silence.
bool held_only_silence(const std::string& error, std::optional<std::chrono::nanoseconds> length) {
  // Both signs are needed: the trimmed-empty text in the error and a known length above one
  // second. An unknown length, or one of exactly 1 s, gives false, and the caller then returns the
  // original error.
  return error.find(audio::kTrimmedEmptyText) != std::string::npos && length &&
         *length > std::chrono::seconds(1);
}

}  // namespace

// Ends the session in the pool first, then clears the marks and updates bubble and tray, and only
// then waits for the capture to finish, so the user sees the change before the slower audio work.
// Aborting a pending recording and stopping when nothing runs both count as success; a failed pool
// stop or a failed capture returns an error.
asio::awaitable<Result<std::string>> stop_voice_recording_and_transcribe(Env env) {
  capslock_led_off();
  SessionPool& pool = *env->pool;
  const core::AppState& state = env->state;
  // Read before the marks are cleared below. It can be empty, because the start sets the current
  // session id only after its audio stream is confirmed.
  std::optional<core::SessionId> sid = get_current_session_id(state);
  stop_local_preview(*env, sid);
  TraceContext trace = session_trace(pool, sid, "stop_voice_recording_and_transcribe");
  const log::SpanRef& span = trace.span;

  // The capture flag decides whether there is audio to finish. Without capture, leftover marks or
  // a pool session mean a half-started recording, which is aborted; with neither, nothing is left
  // to do but reset the trigger.
  if (!capture_flag()) {
    if (is_recording_in_app_state(state) || pool.has_recording_session()) {
      co_await abort_recording_cleanup(env, std::string("stop invoked while audio stream idle"));
      input::reset_trigger_state_after_recording();
      co_return std::string("Pending recording aborted");
    }
    log::info(kCommandsTarget, "⚠️ 未在录音中 (noop stop)", {}, span);
    input::reset_trigger_state_after_recording();
    co_return std::string("Not recording");
  }

  Result<core::SessionId> stopped = pool.stop_recording();
  if (!stopped) {
    log::error(kCommandsTarget, "❌ Failed to stop SessionPool recording: " + stopped.error(), {},
               span);
    co_return fail(stopped.error());
  }
  // From here on `sid` holds a value, which the dereferences below rely on. `span` refers to
  // trace.span, so the log lines and stages that follow use the replaced span with the id in it.
  if (!sid) {
    sid = *stopped;
    record_span_session_id(trace, *sid);
  }
  // The lambda holds its own copy of the id, and the call is awaited, so the target step has ended
  // before the bubble is told to show transcribing. Its outcome does not affect the stop.
  const auto remember_target = [id = *stopped] { pipeline::remember_dictation_target(id); };
  (void)co_await runtime::run_blocking(remember_target);
  // Kept for held_only_silence, which needs it further down if the capture fails to finish.
  const std::optional<std::chrono::nanoseconds> length = pool.get_session_duration(*stopped);
  set_current_session_id(state, std::nullopt);
  set_current_recording_session(state, std::nullopt);
  if (Result<> emitted = emit_recording_stopped(*env, sid, BubblePhase::Transcribing); !emitted) {
    log::warn(kCommandsTarget,
              "⚠️ Failed to notify bubble of recording stop (early): " + emitted.error(), {},
              span);
  }

  if (pool.any_in_state(SessionState::Processing) || env->tray->manual_transcriptions() > 0) {
    env->tray->set_tray_state(TrayState::Transcribing);
  }
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->force_tray_state(TrayState::Transcribing);
  env->tray->schedule_tray_menu_update(false, false);

  // The processing cue is the mute reference counter's, played once the recording has ended;
  // this stage lets the session's mute go and waits for the unmute.
  runtime::JoinHandle<void> restore = runtime::spawn(
      env->executor, audio::restore_audio_and_beep(
                         load_mute_when_dictating(state), false, *sid, *env->mute_guard,
                         *env->clock, create_stage_span(trace, "restore_audio_and_beep")));
  log::info(kCommandsTarget, "⏹️ 停止录音 - 开始转录", {}, span);

  Result<audio::FinishedRecording> finished = co_await audio::finish_recording(true);
  // Started before the result is checked, so the realtime session is stopped whether or not the
  // capture finished well.
  stop_realtime_in_background(env,
                              "⚠️ Failed to stop realtime streaming session in background: ",
                              create_stage_span(trace, "stop_realtime_session_background"));
  if (!finished) {
    env->tray->schedule_tray_tooltip_update(
        core::translate_ui_text("tray.tooltip.ready", core::current_ui_language()));
    (void)remove_shortcut_start_token(*sid);
    input::reset_trigger_state_after_recording();
    // With the trimmed-empty error, a 3 s recording raises the invalid-audio notice and returns
    // the translated message, while one of 0.4 s returns the error text unchanged.
    if (held_only_silence(finished.error(), length)) {
      env->tray->notify_invalid_audio();
      co_return fail(
          core::translate_ui_text("audio.error.invalid_recording", core::current_ui_language()));
    }
    co_return fail(finished.error());
  }

  // Sample count over rate: 48000 samples at 16000 Hz give 3.0 seconds. A rate of zero yields 0.0
  // instead of a division by zero.
  const double duration = finished->sample_rate == 0
                              ? 0.0
                              : static_cast<double>(finished->samples.size()) /
                                    static_cast<double>(finished->sample_rate);
  runtime::spawn_detached(env->executor, send_complete_event(env->usage, duration));
  input::reset_trigger_state_after_recording();
  log::info(kCommandsTarget, "✅ 录音已停止，转录由 SessionPool 订阅者处理", {}, span);
  state.retranscription_count->store(0);
  // Announces that the audio was recorded, not that its text is ready; the transcriber works on
  // that in a task of its own.
  commands::emit_event("recording_complete", {{"status", "recorded"}, {"has_audio", true}});
  // Joined last, so on this path "Ready" is returned only once the restore task has ended. If that
  // task failed, the error is logged and the stop still succeeds.
  runtime::JoinResult<void> restored = co_await restore.join();
  if (!restored)
    log::error(kCommandsTarget, "⚠️ 音频恢复任务异常: " + restored.error().text(), {},
               span);
  co_return std::string("Ready");
}

}  // namespace murmurpad::sessions

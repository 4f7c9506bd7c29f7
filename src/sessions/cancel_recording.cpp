// Escape, once the trigger layer has decided that it means cancel: settle a pending polish
// decision, skip a running optional stage, or cancel the recording or the processing session.
// Always answers one of six texts; every failure on the way is logged and the cancel goes on.
#include <cmath>

#include "audio/cue_sounds.hpp"
#include "audio/mute_guard_coordinator.hpp"
#include "audio/recorded_audio.hpp"
#include "commands/front_end_events.hpp"
#include "input/shortcut_registration.hpp"
#include "input/trigger_manager.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMuteTarget = "murmurpad_speech::modules::mute_manager";
// Counted from the end of the 200 ms wait for the notification, so restore_output can hold the
// cancel for about 1.2 seconds in all.
constexpr std::chrono::seconds kRestoreLimit{1};

// What cancel_current_recording saw when Escape arrived. It is filled step by step, with waits in
// between, and then passed by value, so the chosen path works from its own copy.
struct CancelSnapshot {
  bool capturing = false;
  // True if either AppState or the pool shows a recording, so it covers a pool session that
  // AppState no longer marks.
  bool recording_active = false;
  bool in_app_state = false;
  BubblePhase phase = BubblePhase::Ready;
  bool processing = false;
  bool recording = false;
  // The session the cancel is about. It can stay empty, and the steps that need an id are then
  // skipped.
  std::optional<core::SessionId> target;
};

// Runs detached after the cancel has answered, so it holds its own share of the usage object. JSON
// has no NaN or infinity, so such a duration becomes null. Both services get the same value, one
// as a number and one as text: 2.5 is sent as 2.5 and as "2.5".
asio::awaitable<void> send_cancel_events(std::shared_ptr<UsageEvents> usage, double seconds) {
  const nlohmann::ordered_json duration =
      std::isfinite(seconds) ? nlohmann::ordered_json(seconds) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json properties;
  properties["duration_seconds"] = duration;
  std::map<std::string, std::string> params;
  params["duration_seconds"] = duration.dump();
  co_await usage->send_posthog_event(std::string("recording cancelled"), properties);
  co_await usage->send_ga4_event(std::string("recording_cancel"), std::move(params));
}

// The body of the task that restore_output spawns. It can outlive its caller after a timeout, so
// the holder id is passed by value, and the guard behind the raw pointer must live until the task
// ends. The event and the notification follow only a successful release; after a failure the
// waiting side runs into its time limit instead.
asio::awaitable<Result<>> release_and_announce(audio::MuteGuard* guard, core::SessionId holder) {
  Result<> released = co_await guard->release(std::move(holder));
  if (released) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    commands::emit_event(audio::kAudioUnmutedEvent,
                         {{"timestamp_ms", static_cast<std::int64_t>(now.count())}});
    audio::event_coordinator().unmute_completed.notify_waiters();
  }
  co_return released;
}

// Only the target's own hold on the mute is let go.
asio::awaitable<void> restore_output(Env env, std::optional<core::SessionId> target,
                                     log::SpanRef span) {
  // The hold is released by session id, so without a target there is nothing to let go even while
  // the mute is held by others.
  if (env->mute_guard->ref_count() == 0 || !target) {
    log::info(kMuteTarget, "⚠️ 没有活跃的静音任务，跳过恢复", {}, span);
    co_return;
  }
  log::info(kCommandsTarget, "🔊 检测到活跃的静音守卫，恢复系统音频...", {}, span);
  // Taken before the release is spawned, so a release that finishes at once cannot notify before
  // this side has asked to be told.
  auto wait = audio::event_coordinator().unmute_completed.notified();
  runtime::JoinHandle<Result<>> release =
      runtime::spawn(env->executor, release_and_announce(env->mute_guard, *target));
  // The result only picks the log line. Whether the release worked is read from the joined task
  // below, so a failed release first costs the full 200 ms and is then reported with its error.
  auto notified = co_await runtime::with_timeout(*env->clock, 200ms, std::move(wait));
  log::info(kCommandsTarget,
            notified ? "✅ 收到取消静音完成通知" : "⚠️ 等待取消静音超时", {}, span);
  // An output that never answers must not hold Escape up: after the limit the release goes on
  // in the background.
  auto finished = co_await runtime::with_timeout(*env->clock, kRestoreLimit, release.join());
  if (!finished) {
    log::warn(kCommandsTarget, "⚠️ 恢复静音守卫超时，后台继续", {}, span);
    co_return;
  }
  // Three layers are opened in turn: the time limit, checked above, then whether the task itself
  // ended normally, and last whether the guard's release succeeded.
  runtime::JoinResult<Result<>>& joined = *finished;
  if (!joined) {
    log::info(kCommandsTarget, "⚠️ 恢复静音守卫任务异常: " + joined.error().text(),
              {}, span);
  } else if (!*joined) {
    log::info(kCommandsTarget, "⚠️ 恢复静音守卫失败: " + joined->error(), {}, span);
  } else {
    log::info(kCommandsTarget, "✅ 静音守卫已恢复", {}, span);
  }
}

// The capture is ended first, then the marks and the session's output, then the mute, and only
// then the beep. Failures do not stop the sequence, because the tray, the shortcut and the trigger
// state at the end must be put back in any case.
asio::awaitable<std::string> recording_cancel(Env env, CancelSnapshot snapshot,
                                              TraceContext trace) {
  const log::SpanRef& span = trace.span;
  SessionPool& pool = *env->pool;
  // Refers to this coroutine's own copy of the snapshot, so it stays valid across the waits below.
  const std::optional<core::SessionId>& target = snapshot.target;
  // Tried without asking first whether the pool is recording; if it has nothing to cancel, the
  // error is logged and the cleanup goes on.
  if (Result<core::SessionId> cancelled = pool.cancel_recording(); !cancelled) {
    log::warn(kCommandsTarget,
              "⚠️ Failed to cancel SessionPool recording: " + cancelled.error(), {}, span);
  }
  // The snapshot decides. With a running capture the stream is finished and its result dropped;
  // without one only the buffer is emptied, so that no old samples are left for the next
  // recording.
  if (snapshot.capturing) {
    log::info(kCommandsTarget, "🔧 [Cancel] Step 1: Stopping底层音频流...", {}, span);
    (void)co_await audio::finish_recording(false);
    log::info(kCommandsTarget, "✅ [Cancel] Step 1: 底层音频流已停止", {}, span);
  } else {
    log::info(kCommandsTarget, "🔧 [Cancel] Step 1: Skipped (audio stream not active)", {}, span);
    audio::discard_recording_buffer();
    log::info(kCommandsTarget, "🔧 [Cancel] Step 1: Force reset persistent audio manager state", {},
              span);
  }
  log::info(kCommandsTarget, "🔧 [Cancel] Step 2: 清理上层逻辑状态...", {}, span);
  log::info(kCommandsTarget, "✅ [Cancel] Step 2: 上层逻辑状态已清理", {}, span);
  if (Result<> emitted = emit_recording_stopped(*env, target, BubblePhase::Cancelling); !emitted) {
    log::warn(kCommandsTarget,
              "⚠️ Failed to notify bubble of recording stop (cancel): " + emitted.error(), {},
              span);
  }
  stop_realtime_in_background(
      env, "⚠️ Failed to stop realtime streaming session during cancel (background): ",
      create_stage_span(trace, "stop_realtime_session"));
  (void)emit_bubble_clear_transcription(target);
  // Both marks go before the waits that follow. The later steps take the id from `target`, so they
  // do not depend on the marks.
  set_current_recording_session(env->state, std::nullopt);
  set_current_session_id(env->state, std::nullopt);
  if (target) {
    co_await env->pipeline->cancel_session_output(*target);
    (void)remove_shortcut_start_token(*target);
    env->bubble->clear_active_bubble_session(*target);
  }
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->release_tray_state(TrayState::Recording);
  // A recording can be cancelled while an earlier dictation is still being transcribed, so this
  // tray state is released along with Recording.
  env->tray->release_tray_state(TrayState::Transcribing);
  // Must come before the beep, which would otherwise be played into an output that is still muted.
  co_await restore_output(env, target, span);
  Result<> beeped = co_await audio::play_cancel_beep_and_wait(*env->clock);
  log::info(kCommandsTarget,
            beeped ? "🔊 播放取消录音音效完成"
                   : "⚠️ 播放取消录音音效失败: " + beeped.error(),
            {}, span);
  audio::clear_last_recording_samples();
  env->tray->schedule_tray_menu_update(false, false);
  input::unregister_escape_shortcut();
  Result<> hidden = co_await env->bubble->hide_floating_bubble(std::string("recording-cancelled"));
  if (!hidden)
    log::warn(kCommandsTarget, "⚠️ Failed to hide floating bubble: " + hidden.error(), {},
              span);
  // A session nobody held is Idle again by now and has no duration; one still held for its
  // transcription reports stop - start.
  const std::optional<std::chrono::nanoseconds> duration =
      target ? pool.get_session_duration(*target) : std::nullopt;
  // The duration comes in nanoseconds: 2,500,000,000 becomes 2.5 seconds. The usage events are
  // sent in a separate task, so a slow network does not delay the answer.
  if (duration) {
    const double seconds = std::chrono::duration<double>(*duration).count();
    runtime::spawn_detached(env->executor, send_cancel_events(env->usage, seconds));
  }
  input::reset_trigger_state_after_recording();
  log::info(kCommandsTarget,
            "✅ Recording cancelled successfully - All cached transcriptions cleared", {}, span);
  co_return std::string("Recording cancelled");
}

// Used when nothing is being recorded, so it leaves the capture, the pool's recording and the mute
// alone and sends no usage event. Otherwise it clears the same marks, session output, bubble and
// tray states as recording_cancel.
asio::awaitable<std::string> processing_cancel(Env env, std::optional<core::SessionId> target,
                                               TraceContext trace) {
  const log::SpanRef& span = trace.span;
  log::info(kCommandsTarget, "🚫 Cancelling in-progress transcription/polishing pipeline", {}, span);
  set_current_recording_session(env->state, std::nullopt);
  set_current_session_id(env->state, std::nullopt);
  if (target) {
    co_await env->pipeline->cancel_session_output(*target);
    env->bubble->clear_active_bubble_session(*target);
    (void)remove_shortcut_start_token(*target);
  }
  stop_realtime_in_background(
      env, "⚠️ Failed to stop realtime streaming session during processing cancel: ",
      create_stage_span(trace, "stop_realtime_session"));
  // There is no recording whose stop could be announced, so the phase is sent to the bubble
  // directly.
  if (Result<> emitted = env->bubble->emit_bubble_phase(BubblePhase::Cancelling, target);
      !emitted) {
    log::warn(kCommandsTarget, "⚠️ Failed to emit bubble cancelling phase: " + emitted.error(),
              {}, span);
  }
  (void)emit_bubble_clear_transcription(target);
  Result<> hidden = co_await env->bubble->hide_floating_bubble(std::string("processing-cancelled"));
  if (!hidden) {
    log::warn(kCommandsTarget,
              "⚠️ Failed to hide bubble on processing cancel: " + hidden.error(), {}, span);
  }
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->release_tray_state(TrayState::Recording);
  env->tray->release_tray_state(TrayState::Transcribing);
  env->tray->schedule_tray_menu_update(false, false);
  Result<> beeped = co_await audio::play_cancel_beep_and_wait(*env->clock);
  if (!beeped)
    log::warn(kCommandsTarget, "⚠️ Failed to play cancel beep: " + beeped.error(), {}, span);
  input::unregister_escape_shortcut();
  input::reset_trigger_state_after_recording();
  log::info(kCommandsTarget, "✅ Processing cancelled", {}, span);
  co_return std::string("Processing cancelled");
}

// Cancelling counts as processing, so a second Escape while that phase still shows does not get
// the "nothing to cancel" error. PolishRejected is missing because the caller settles it
// separately.
bool is_processing_phase(BubblePhase phase) {
  switch (phase) {
    case BubblePhase::Transcribing:
    case BubblePhase::Polishing:
    case BubblePhase::Typing:
    case BubblePhase::Cancelling:
    case BubblePhase::Translating:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Collects the signs of recording and processing, picks the session they concern, and then takes
// the mildest way that fits: an error if nothing runs, a soft skip of an optional stage, or a hard
// cancel on the recording or the processing path.
asio::awaitable<Result<std::string>> cancel_current_recording(Env env) {
  log::info(kCommandsTarget, "🚫 User requested to cancel recording or processing via Escape key");
  // Done before any decision, so the light also goes out when there turns out to be nothing to
  // cancel.
  capslock_led_off();
  SessionPool& pool = *env->pool;
  CancelSnapshot snapshot;
  snapshot.capturing = capture_flag();
  snapshot.recording_active = is_recording_in_app_state(env->state) || pool.has_recording_session();
  snapshot.in_app_state = is_recording_in_app_state(env->state);
  snapshot.phase = env->bubble->phase();

  bool processing_phase = is_processing_phase(snapshot.phase);
  if (snapshot.phase == BubblePhase::PolishRejected) {
    Result<bool> settled = co_await env->pipeline->reject_pending_polish();
    // Settling the pending decision uses up this Escape, and nothing else is cancelled. If there
    // was nothing to settle or the attempt failed, the phase counts as processing and the cancel
    // continues.
    if (settled && *settled) co_return std::string("Rejected polish result");
    processing_phase = true;
  }

  // The checks stop at the first sign of work: the pool, then pending transcriptions, then pending
  // outputs. The bubble phase comes last and catches a stage that none of the others report.
  snapshot.processing = pool.any_in_state(SessionState::Processing);
  if (!snapshot.processing) {
    snapshot.processing = co_await env->transcription->has_pending_transcription_tasks();
  }
  if (!snapshot.processing) snapshot.processing = co_await env->pipeline->has_pending_outputs();
  if (!snapshot.processing) snapshot.processing = processing_phase;
  snapshot.recording = snapshot.capturing || snapshot.recording_active || snapshot.in_app_state;

  if (snapshot.recording) {
    // While something is recorded, its own id comes first, so Escape hits the new recording and
    // not an older dictation still waiting in the output queue.
    snapshot.target = get_current_session_id(env->state);
    if (!snapshot.target) {
      if (SessionRef current = pool.current_session()) snapshot.target = current->id();
    }
  }
  // Also tried when a recording was found but had no id. The order is the front of the output
  // queue, then the first processing session, then the session the bubble shows.
  if (!snapshot.target) {
    snapshot.target = co_await env->pipeline->output_queue_front();
    if (!snapshot.target) {
      if (SessionRef first = pool.first_in_state(SessionState::Processing)) {
        snapshot.target = first->id();
      }
    }
    if (!snapshot.target) snapshot.target = env->bubble->get_active_bubble_session();
  }

  stop_local_preview(*env, snapshot.target);
  // What follows runs in the log context of the dictation the cancel is about.
  TraceContext trace = session_trace(pool, snapshot.target, "cancel_current_recording");
  const log::SpanRef& span = trace.span;
  // The soft skips apply only while nothing is recorded. If one dictation is being polished while
  // the next is already recording, Escape passes this block and cancels the recording.
  if (!snapshot.capturing && !snapshot.recording_active) {
    if (!snapshot.in_app_state && !snapshot.processing) {
      co_return fail(std::string("No active recording or processing to cancel"));
    }
    if (snapshot.phase == BubblePhase::Translating) {
      log::info(kCommandsTarget,
                "⏩ ESC pressed during translating: skipping translation to output current text", {},
                span);
      // Only a soft cancel is requested, and the function returns before the session is marked
      // cancelled, so the current text can still be output.
      request_soft_pipeline_cancel(snapshot.target);
      co_return std::string("Skipping translation");
    }
    if (snapshot.phase == BubblePhase::Polishing) {
      log::info(kCommandsTarget,
                "⏩ ESC pressed during polishing: cancelling AI request to output current text", {},
                span);
      request_soft_pipeline_cancel(snapshot.target);
      co_return std::string("Skipping AI polishing");
    }
  }

  // The mark is set before the hard cancel is requested, so whatever that request interrupts can
  // already find the session marked as cancelled.
  if (snapshot.target) co_await env->pipeline->mark_session_cancelled(*snapshot.target);
  (void)emit_bubble_clear_transcription(snapshot.target);
  request_hard_pipeline_cancel(snapshot.target);
  // The pool is asked again because of the waits since the snapshot: a session that began
  // recording meanwhile still takes the recording path. Its snapshot.capturing is then still
  // false, so recording_cancel empties the buffer instead of finishing the stream.
  const bool recording_path = snapshot.capturing || snapshot.recording_active ||
                              pool.has_recording_session() || snapshot.in_app_state;
  if (recording_path) co_return co_await recording_cancel(env, snapshot, std::move(trace));
  co_return co_await processing_cancel(env, snapshot.target, std::move(trace));
}

}  // namespace murmurpad::sessions

// A stopped recording reaches transcription here. Short silent recordings are dropped without a
// file or a request; everything else runs in a task of its own under a time limit, and whatever
// goes wrong there ends in the transcription system's error handling, which releases the session.
#include <cmath>
#include <cstdio>
#include <limits>

#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "sessions/subscribers.hpp"

namespace murmurpad::sessions {
namespace {

constexpr std::string_view kTranscriberTarget =
    "murmurpad_speech_shell::modules::pubsub::subscribers::transcriber";

// A float has at most 39 digits before the point, so with the two or six decimals used here the
// text fits the buffer. For example, 1.234 with two decimals gives "1.23".
std::string fixed(float value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  return text;
}

// Closes a recording that will not be transcribed: it ends the processing, cancels the place in
// the output order that the start registered, hides the bubble, works out the tray state from the
// sessions that remain, and last tries to return the session to idle.
asio::awaitable<void> cleanup_skipped_recording(Env env, SessionRef session, core::SessionId id,
                                                std::uint64_t generation, log::SpanRef span) {
  SessionPool& pool = *env->pool;
  // Comes before the query for processing sessions below, so that this session's own processing
  // has been reported as complete by then.
  pool.processing_complete(id, generation);
  co_await env->pipeline->cancel_session_output(id);
  (void)co_await env->bubble->request_bubble_hide(std::string("skipped-recording"), id);
  // Asked after the awaits above, so a recording that began during them is taken into account.
  const bool is_recording = pool.has_recording_session();
  const bool has_pending = pool.any_in_state(SessionState::Processing);
  // Recording outranks transcribing. If another session records while a third is processed, the
  // tray shows Recording; with only the processed one it shows Transcribing, and with neither
  // Ready.
  const TrayState next = is_recording  ? TrayState::Recording
                         : has_pending ? TrayState::Transcribing
                                       : TrayState::Ready;
  log::info(kTranscriberTarget,
            "🔄 [Transcriber] Skipped recording cleanup: is_recording=" +
                std::string(is_recording ? "true" : "false") +
                ", has_pending=" + std::string(has_pending ? "true" : "false") +
                ", next_state=" + std::string(tray_state_name(next)) + ", session_id=" + id,
            {}, span);
  env->tray->clear_animation_flag(TrayState::Recording);
  env->tray->clear_animation_flag(TrayState::Transcribing);
  env->tray->force_tray_state(next);
  (void)pool.try_reset_session_to_idle(*session);
}

// Takes everything by value, so the spawned task owns the samples and the id and keeps the service
// alive for as long as it runs.
asio::awaitable<Result<>> transcribe(std::shared_ptr<TranscriptionService> transcription,
                                     TraceContext trace, std::vector<float> samples,
                                     core::SessionId id, std::uint32_t rate) {
  co_return co_await transcription->transcribe_audio_data(std::move(trace), std::move(samples),
                                                          std::move(id), rate);
}

// The transcription step's outcome: success, or the error text for the error handling.
asio::awaitable<Result<>> run_with_time_limit(Env env, runtime::JoinHandle<Result<>> task,
                                              const core::SessionId& id, log::SpanRef span) {
  // Three layers of result: the outer one tells whether the limit was kept, the middle one whether
  // the task ended without a panic or cancellation, and the inner one is the transcription's own
  // answer. The double dereference below returns that inner answer, which may itself be an error.
  runtime::Timed<runtime::JoinResult<Result<>>> joined =
      co_await runtime::with_timeout(*env->clock, kTranscriptionTimeLimit, task.join());
  if (joined) {
    if (*joined) co_return std::move(**joined);
    if ((*joined).error().is_panic()) {
      log::error(kTranscriberTarget, "❌ [Transcriber] Transcription task panicked: " + id, {},
                 span);
      co_return fail("Transcription task panicked");
    }
    log::error(kTranscriberTarget, "❌ [Transcriber] Transcription task cancelled: " + id, {}, span);
    co_return fail("Transcription task cancelled");
  }
  const std::string seconds = std::to_string(kTranscriptionTimeLimit.count());
  log::error(kTranscriberTarget,
             "❌ [Transcriber] Transcription timed out after " + seconds + "s: " + id, {}, span);
  // The abort is followed by a second join, so this returns only when the task has really ended,
  // and the caller does not reset the session while it still runs.
  task.abort();
  runtime::JoinResult<Result<>> ended = co_await task.join();
  // If the task finished normally just before the abort, neither branch logs, its result is
  // dropped and the timeout is still returned.
  if (!ended && ended.error().is_panic()) {
    log::error(kTranscriberTarget,
               "❌ [Transcriber] Transcription task panicked after timeout: " + id, {}, span);
  } else if (!ended) {
    log::info(kTranscriberTarget,
              "🛑 [Transcriber] Transcription task aborted after timeout: " + id, {}, span);
  }
  co_return fail("Transcription timed out after " + seconds + "s");
}

// The detached task for one ended recording. It takes the session's audio and leaves by one of two
// ways: the skipped-recording cleanup, or a transcription whose failure goes to the error
// handling.
asio::awaitable<void> handle_end(Env env, TraceContext trace, log::SpanRef span,
                                 core::SessionId id) {
  SessionRef session = env->pool->find_session_by_id(id);
  if (!session) {
    log::error(kTranscriberTarget, "❌ [Transcriber] Session not found: " + id, {}, span);
    co_return;
  }
  // Read before the first co_await and handed to processing_complete along with the id, so the
  // cleanup refers to the session as it was when this task picked it up.
  const std::uint64_t generation = session->generation();
  log::info(kTranscriberTarget,
            "📥 [Transcriber] Session snapshot before transcription: " + session->describe(), {},
            span);
  SessionAudioData audio = SessionPool::get_session_audio(*session);
  if (audio.samples.empty()) {
    log::warn(kTranscriberTarget, "⚠️ [Transcriber] Audio data is empty for session: " + id, {},
              span);
    co_await cleanup_skipped_recording(env, session, id, generation, span);
    co_return;
  }
  log::info(kTranscriberTarget,
            "🎤 [Transcriber] Got audio data: " + std::to_string(audio.samples.size()) +
                " samples, " + std::to_string(audio.sample_rate) + "Hz",
            {}, span);
  if (skip_recording(audio.samples, audio.sample_rate)) {
    // `levels` can be dereferenced unchecked below: the samples are not empty here, so
    // skip_recording returned true only because the same analysis with the same arguments had a
    // value.
    std::optional<input::RecordingAnalysis> levels = input::analyze_recording(
        audio.samples, audio.sample_rate, std::numeric_limits<float>::infinity());
    log::info(kTranscriberTarget,
              "⏭️ [Transcriber] Skipping transcription for short silent recording: " +
                  fixed(levels->duration_secs, 2) + "s, rms=" + fixed(levels->rms, 6),
              {}, span);
    co_await cleanup_skipped_recording(env, session, id, generation, span);
    co_return;
  }
  log::info(kTranscriberTarget, "⏹️ [Transcriber] Recording ended - SessionId: " + id, {},
            span);
  // The transcription step's lines carry a stage of their own under the dictation's trace.
  TraceContext step = trace;
  step.span = create_stage_span(trace, "transcribe_audio_data");
  // The samples are moved into the task, so `audio.samples` must not be used after this; the rate
  // is a separate member and is not touched by the move.
  runtime::JoinHandle<Result<>> task =
      runtime::spawn(env->executor, transcribe(env->transcription, std::move(step),
                                               std::move(audio.samples), id, audio.sample_rate));
  // `id` is passed by reference, which holds because this coroutine's frame stays alive while it
  // awaits the call.
  Result<> outcome = co_await run_with_time_limit(env, std::move(task), id, span);
  (void)env->pool->try_reset_session_to_idle(*session);
  if (outcome) {
    log::info(kTranscriberTarget, "✅ [Transcriber] Transcription queued successfully", {}, span);
  } else {
    // The transcription's own errors, a panic, a cancellation and a timeout all arrive here as
    // plain error text, after the attempt to set the session idle.
    co_await env->transcription->handle_transcription_error(outcome.error(),
                                                            std::string("Transcriber"), id);
  }
  log::info(kTranscriberTarget,
            "📤 [Transcriber] Transcription finished for " + id +
                " (status=" + std::string(outcome ? "ok" : "err") + ")",
            {}, span);
}

}  // namespace

bool skip_recording(std::span<const float> samples, std::uint32_t sample_rate) {
  if (samples.empty()) return true;
  std::optional<input::RecordingAnalysis> levels =
      input::analyze_recording(samples, sample_rate, std::numeric_limits<float>::infinity());
  // Missing levels give false, so a recording that could not be analysed is still transcribed. A
  // silent 1.2 s recording is skipped; a silent one of exactly 1.5 s is not.
  return levels && levels->is_silent && levels->duration_secs < 1.5F;
}

TranscriberSubscriber::TranscriberSubscriber(Env env)
    : env_(std::move(env)), id_(new_uuid_text()) {}

// Reacts to the end event alone. The work goes to a detached task that gets its own copies of the
// environment and the id, since `id` here refers into the event, which need not outlive this call.
void TranscriberSubscriber::on_event(const SessionEvent& event, const log::SpanRef& span) {
  if (!std::holds_alternative<EndEvent>(event.variant())) return;
  const core::SessionId& id = event.session_id();
  std::optional<TraceContext> trace;
  if (SessionRef session = env_->pool->find_session_by_id(id)) {
    trace = SessionPool::get_session_trace_context(*session);
  }
  // Covers both a session that is not found and one without a trace, so the task has a context
  // either way; handle_end looks the session up again and reports it if it is missing.
  if (!trace) trace = create_trace_context("transcriber", id);
  log::SpanRef stage = create_stage_span(*trace, "transcriber_handle_end_event");
  // The stage is the task's: this line is still the delivery's.
  log::info(kTranscriberTarget, "🎤 [Transcriber] Recording ended, starting transcription: " + id,
            {}, span);
  runtime::spawn_detached(env_->executor,
                          handle_end(env_, std::move(*trace), std::move(stage), id));
}

}  // namespace murmurpad::sessions

/*
 * Turns the stream of transcription messages into one output job per session. Each message joins
 * its session's list; the one flagged last sorts and merges the list, adds any early text and
 * passes the job to the ordered release. Messages of cancelled or already assembled sessions are
 * dropped, and an empty result only clears the session's traces. The shared maps have locks of
 * their own, and each is released before the next step is awaited. Two detached tasks do the work,
 * one handling messages and the other delivering text.
 */
#include "pipeline/result_processor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "log/log.hpp"
#include "output/selection_context.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/segment_preview.hpp"
#include "pipeline/session_output_order.hpp"
#include "pipeline/text_output_stage.hpp"
#include "pipeline/trace_span.hpp"
#include "pipeline/transcript_merge.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr auto kPreviewInterval = std::chrono::milliseconds(1000);

std::uint64_t whole_milliseconds(std::chrono::nanoseconds elapsed) {
  // A negative duration counts as zero; cast to unsigned it would become a huge number.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The early text goes first and the batch text after it, unless one of them is all there is.
asio::awaitable<std::string> merge_pre_transcribed(ResultProcessorState& state,
                                                   const core::SessionId& session_id,
                                                   std::string final_text) {
  std::optional<PreTranscribedEntry> entry;
  {
    auto lock = co_await state.pre_transcribed_lock.write();
    const std::size_t size = state.pre_transcribed_cache.size();
    // Extracting removes the entry, so the early text is merged at most once. The size was read
    // before, so the logged figure still includes the entry.
    auto found = state.pre_transcribed_cache.extract(session_id);
    log::info(kPipelineLogTarget,
              fmt::format("[PRE-TRANSCRIBED] Looking up session {} in cache (size={}): {}",
                          session_id, size, found ? "FOUND" : "NOT FOUND"));
    if (found) entry = std::move(found.mapped());
  }
  if (!entry) co_return final_text;
  const std::string_view early = unicode::trim(entry->text);
  if (early.empty()) co_return final_text;
  const std::size_t before = final_text.size();
  // Both views point into strings owned by this coroutine, so final_text must not change before
  // the last use of batch.
  const std::string_view batch = unicode::trim(final_text);
  if (batch.empty()) {
    final_text = std::string(early);
  } else if (batch != early) {
    final_text = merge_with_overlap(early, batch);
  }
  log::info(kPipelineLogTarget,
            fmt::format("[PRE-TRANSCRIBED] After merge: {} chars (was {} chars)", final_text.size(),
                        before));
  co_return final_text;
}

// At most one preview a second per session, except the last segment's, which always goes.
asio::awaitable<void> send_preview(ResultProcessorState& state, const core::SessionId& session_id,
                                   std::string preview, bool last_segment) {
  // A blank preview returns before any time is recorded, so it does not use up the session's
  // interval.
  if (unicode::trim(preview).empty()) co_return;
  // The last segment also records no time: the caller has already erased the session's entry, and
  // a new one would stay behind.
  if (!last_segment) {
    auto lock = co_await state.preview_emit_times_lock.write();
    const auto now = state.clock->now();
    auto [entry, inserted] = state.preview_emit_times.try_emplace(session_id, now);
    if (!inserted) {
      // A dropped preview leaves the stored time alone. With previews at 0, 400 and 1100 ms, the
      // first and third go out, as 1100 is measured from 0.
      if (now - entry->second < kPreviewInterval) co_return;
      entry->second = now;
    }
  }
  if (state.hooks.app_available && state.hooks.emit_transcription_update) {
    state.hooks.emit_transcription_update(std::move(preview), false, session_id);
  }
}

asio::awaitable<void> clean_up_empty_result(ResultProcessorState& state,
                                            core::SessionId session_id) {
  log::info(kPipelineLogTarget, "[RESULT PIPELINE] Empty transcription result for session " +
                                    session_id + " - cleaning up UI");
  // Without this, a session that produces no output could hold back the sessions queued after it.
  co_await remove_session_from_order(session_id, state);
  // No job is made for an empty result, so the selection that make_job would have taken is
  // discarded here.
  output::discard_selection_context(session_id);
  if (state.hooks.update_tray_after_output) state.hooks.update_tray_after_output();
  if (!state.hooks.app_available || !state.hooks.request_bubble_hide) co_return;
  Result<> hidden = co_await state.hooks.request_bubble_hide("empty-result", session_id);
  if (!hidden) {
    log::warn(kPipelineLogTarget, "[RESULT PIPELINE] Failed to hide bubble for empty session " +
                                      session_id + ": " + hidden.error());
  }
}

TextOutputJob make_job(ResultProcessorState& state, const TranscriptionResultMessage& message,
                       std::string final_text) {
  TextOutputJob job;
  job.text = std::move(final_text);
  // The metadata and elapsed time are those of the message that completed the session, not sums
  // over its segments.
  job.meta = message.meta;
  job.selection = output::take_selection_context(message.meta.session_id);
  job.elapsed_ms = whole_milliseconds(message.elapsed);
  job.shortcut_started = state.hooks.remove_shortcut_start_token &&
                         state.hooks.remove_shortcut_start_token(message.meta.session_id);
  return job;
}

}  // namespace

asio::awaitable<Result<>> handle_result_message(TranscriptionResultMessage message,
                                                ResultProcessorState& state) {
  const core::SessionId session_id = message.meta.session_id;
  const TraceSpan trace = trace_span("result_processor", message.meta.request_id, session_id);
  // Written back so that the job, which copies the metadata, carries the same request id as the
  // trace.
  message.meta.request_id = trace.request_id;
  const log::SpanRef span = log::make_span(
      log::Level::info, std::string(kPipelineLogTarget), "process_transcription_result",
      {{"session_id", session_id},
       {"request_id", trace.request_id},
       {"segment_index", std::to_string(message.segment_index)}},
      trace.span);
  const bool cancelled = co_await is_session_cancelled(session_id, state);
  if (cancelled) {
    log::info(kPipelineLogTarget,
              "[RESULT PIPELINE] Skipping transcription result for cancelled session " + session_id,
              {}, span);
    co_return Result<>();
  }
  const bool realtime =
      state.hooks.has_realtime_result && state.hooks.has_realtime_result(session_id);
  // A single segment has nothing to preview before its final text, and a session with a realtime
  // result gets no previews here.
  const bool previews = !realtime && message.meta.segment_count >= 2;
  const bool last_segment = message.is_last_segment;

  std::optional<std::string> preview;
  std::optional<std::string> final_text;
  {
    // One lock guards both the assembled ids and the lists, so the check and the append cannot be
    // split by another handler.
    auto lock = co_await state.session_segments_lock.write();
    if (state.assembled_sessions.contains(session_id)) {
      log::info(kPipelineLogTarget,
                fmt::format("[RESULT PIPELINE] Dropping segment {} of session {}: its result "
                            "was already assembled",
                            message.segment_index, session_id),
                {}, span);
      co_return Result<>();
    }
    auto& list = state.session_segments[session_id];
    // A copy, because the message's metadata and timing are needed again for the job.
    list.push_back(message);
    // The preview must be built before the final assembly below moves the texts out of the list.
    if (previews) preview = assemble_segment_preview(list, message.meta.segment_count);
    if (last_segment) {
      // Segments may arrive out of order: 1, 0, 2 is merged as 0, 1, 2. The stable sort keeps
      // segments with equal indexes in arrival order.
      std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.segment_index < b.segment_index;
      });
      std::vector<std::string> texts;
      texts.reserve(list.size());
      for (auto& segment : list) texts.push_back(std::move(segment.text));
      final_text = merge_segments(texts);
      // Destroys the vector that list refers to, so list must not be used after this.
      state.session_segments.erase(session_id);
      state.assembled_sessions.insert(session_id);
    }
  }
  if (last_segment) {
    final_text = co_await merge_pre_transcribed(state, session_id, std::move(*final_text));
    auto lock = co_await state.preview_emit_times_lock.write();
    // The session sends no more timed previews, so its entry would only take up space.
    state.preview_emit_times.erase(session_id);
  }
  if (preview) co_await send_preview(state, session_id, std::move(*preview), last_segment);
  if (!last_segment) co_return Result<>();

  // Checked after the early text is merged, so a blank batch result still goes out when early text
  // exists.
  if (unicode::trim(*final_text).empty()) {
    co_await clean_up_empty_result(state, session_id);
    co_return Result<>();
  }
  TextOutputJob job = make_job(state, message, std::move(*final_text));
  co_return co_await release_outputs_in_order(session_id, std::move(job), state);
}

asio::awaitable<void> run_result_processor(ResultProcessorState& state) {
  // Held until the loop ends, so a second loop on the same state would wait here instead of
  // sharing the messages.
  auto receiver_lock = co_await state.result_receiver_lock.write();
  if (!state.result_receiver) co_return;
  for (;;) {
    auto received = co_await state.result_receiver->recv();
    // Nothing more can arrive once the channel is closed and drained.
    if (!received) break;
    // The outcome is the closed output channel at worst; the next result still gets its turn.
    (void)co_await handle_result_message(std::move(*received), state);
  }
}

void start_result_processor(ResultProcessorState& state) {
  static std::mutex mutex;
  static std::set<ResultProcessorState*> started;
  {
    std::lock_guard lock(mutex);
    // The insert both tests and marks the state, so of two simultaneous calls only one starts the
    // tasks. States are told apart by address.
    if (!started.insert(&state).second) return;
  }
  // Separate tasks let messages be collected while a text is being delivered. Both keep a
  // reference to the state, which must outlive them.
  runtime::spawn_detached(run_result_processor(state));
  runtime::spawn_detached(run_text_output_task(state));
}

}  // namespace murmurpad::pipeline

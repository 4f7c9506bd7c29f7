/*
 * Takes finished results from a channel and carries each through cancellation check, AI editing
 * and script conversion to one of several ends: dropped, kept as a pending decision, skipped
 * because a notice was shown, or passed to the final output. The job is moved along whole, so
 * whatever a later step needs is copied out before the move. The stage reaches the application
 * only through the hooks in the shared state, and most hooks are tested before use because they
 * may be unset. The paths that end without final output, other than cancellation, reset the
 * trigger state themselves.
 */
#include "pipeline/text_output_stage.hpp"

#include <fmt/format.h>

#include <cmath>

#include "commands/front_end_events.hpp"
#include "core/ui_language.hpp"
#include "input/trigger_manager.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "pipeline/ai_editing.hpp"
#include "pipeline/final_output.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/polish_decisions.hpp"
#include "pipeline/session_output_order.hpp"
#include "pipeline/trace_span.hpp"
#include "text/chinese_variant.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::string_view kBubbleCommandsTarget =
    "murmurpad_speech::modules::commands::bubble_commands";

// JSON has no NaN or infinity, so a score that is not finite is written as null, just like a
// missing one.
nlohmann::ordered_json score_json(std::optional<float> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return json::single_precision(*value);
}

// Keeps the decision first and tells the front end second, so the decision is already stored when
// the event goes out. Without an app the decision is still stored and the trigger state still
// reset; only the bubble and the event are left out.
asio::awaitable<void> offer_rejected_polish(ResultProcessorState& state,
                                            PendingPolishDecision decision) {
  const core::SessionId session_id = decision.session_id;
  nlohmann::ordered_json payload;
  payload["session_id"] = session_id;
  payload["rejected_text"] = decision.rejected_text_converted;
  payload["similarity_score"] = score_json(decision.editing.similarity_score);
  payload["similarity_threshold"] = score_json(decision.editing.similarity_threshold);
  // Read here because the decision is moved away below. The 0 for a missing score reaches only the
  // log line; the payload carries null instead.
  const float score = decision.editing.similarity_score.value_or(0.0F);
  const float threshold = decision.editing.similarity_threshold.value_or(0.0F);
  co_await store_pending_polish_decision(std::move(decision));

  const PipelineHooks& hooks = state.hooks;
  if (!hooks.app_available) {
    log::warn(kPipelineLogTarget,
              "⚠️ Failed to emit polish-rejected event: no app handle available");
  } else {
    if (hooks.set_bubble_phase) hooks.set_bubble_phase(input::BubblePhase::PolishRejected);
    if (hooks.set_bubble_click_through) {
      Result<> clickable = hooks.set_bubble_click_through(false);
      if (!clickable) {
        log::warn(kBubbleCommandsTarget,
                  "🫧 [BUBBLE] Failed to disable click-through for polish-rejected: " +
                      clickable.error());
      }
    }
    if (hooks.set_bubble_phase) hooks.set_bubble_phase(input::BubblePhase::PolishRejected);
    commands::emit_event("bubble-polish-rejected", payload);
    // Scores are fractions, shown as percentages: 0.85 is logged as 85.0%.
    log::info(
        kPipelineLogTarget,
        fmt::format("🫧 发送润色拒绝气泡事件 (相似度: {:.1f}% < 阈值: {:.1f}%)",
                    score * 100.0F, threshold * 100.0F));
  }
  input::reset_trigger_state_after_recording();
}

}  // namespace

// The job is taken by value so that the coroutine owns it across its suspensions; the state is a
// reference and must outlive the run.
asio::awaitable<void> text_output_stage(TextOutputJob job, ResultProcessorState& state) {
  // Counted off before any early return, so a cancelled job leaves the queue count too.
  state.queued_output_jobs.fetch_sub(1, std::memory_order_acq_rel);
  const runtime::Clock::SteadyTime started = state.clock->now();
  const core::SessionId session_id = job.meta.session_id;
  const TraceSpan trace = trace_span("text_output", job.meta.request_id, session_id);
  // The span's id is written back, so the job carries the same request id into the later steps
  // even when it arrived without one.
  job.meta.request_id = trace.request_id;
  const log::SpanRef span =
      log::make_span(log::Level::info, std::string(kPipelineLogTarget), "text_output_stage",
                     {{"session_id", session_id},
                      {"model", job.meta.model},
                      {"duration_ms", std::to_string(job.meta.duration_ms)}},
                     trace.span);
  const PipelineHooks& hooks = state.hooks;
  // Checked before the session's modes are taken and before AI editing, so a cancelled session
  // costs neither. It is not checked again in this function after the editing.
  const bool cancelled = co_await is_session_cancelled(session_id, state);
  if (cancelled) {
    log::info(kPipelineLogTarget,
              "[RESULT PIPELINE] Dropping text output for cancelled session " + session_id, {},
              span);
    if (hooks.app_available && hooks.request_bubble_hide) {
      (void)co_await hooks.request_bubble_hide("cancelled-session", session_id);
    }
    co_return;
  }
  // Taken once here and handed on in both the pending decision and the final output.
  const std::uint8_t shortcut_mode =
      hooks.take_shortcut_mode ? hooks.take_shortcut_mode(session_id) : kNoShortcutMode;

  AiEditingResult editing;
  if (!hooks.app_available) {
    editing.final_text = job.text;
  } else {
    AiEditingInput input;
    // Copied, not moved: the job goes on with its original text into the decision or the final
    // output.
    input.text = job.text;
    input.source_text = job.meta.source_text;
    input.translation_target = job.meta.translation_target;
    input.selection = job.selection;
    if (hooks.take_style_mode) input.style_override = hooks.take_style_mode(session_id);
    // A missing hook counts as no mark.
    input.execute_instruction =
        hooks.take_execute_instruction_mark && hooks.take_execute_instruction_mark(session_id);
    input.model = job.meta.model;
    input.session_id = session_id;
    input.skip_translation = job.meta.skip_translation;
    input.front_window = job.meta.front_window;
    editing = co_await apply_ai_editing(std::move(input), state);
  }

  const std::string ui_language = core::current_ui_language();
  // The conversion makes a separate string, so editing.final_text keeps the unconverted wording,
  // and a pending decision stores both forms.
  std::string converted = text::convert_chinese_variant(editing.final_text, ui_language);
  std::optional<std::string> rejected_converted;
  if (editing.rejected_polished_text) {
    rejected_converted =
        text::convert_chinese_variant(*editing.rejected_polished_text, ui_language);
  }
  log::info(kPipelineLogTarget,
            fmt::format("[RESULT PIPELINE] Ready to inject text for session {} (model='{}', "
                        "duration_ms={}, len={} chars)",
                        session_id, job.meta.model, job.meta.duration_ms,
                        unicode::scalar_count(converted)),
            {}, span);

  // A rejection is offered only with both scores present; a rejected text lacking either one goes
  // on to the checks below and can end as ordinary output.
  if (editing.rejected_polished_text && editing.similarity_score && editing.similarity_threshold) {
    PendingPolishDecision decision;
    decision.final_text = editing.final_text;
    decision.final_text_converted = std::move(converted);
    decision.rejected_text = *editing.rejected_polished_text;
    // Holds a value here, since it was filled under the same condition on rejected_polished_text.
    // These fields must be set before editing is moved on the next line.
    decision.rejected_text_converted = std::move(*rejected_converted);
    decision.editing = std::move(editing);
    decision.job = std::move(job);
    decision.started = started;
    decision.session_id = session_id;
    decision.shortcut_mode = shortcut_mode;
    co_await offer_rejected_polish(state, std::move(decision));
    co_return;
  }
  // Nothing further is output for this session, so the trigger state has to be reset here.
  if (editing.notice_shown) {
    log::info(
        kPipelineLogTarget,
        "[RESULT PIPELINE] Skipping output for session " + session_id + " (error already shown)",
        {}, span);
    input::reset_trigger_state_after_recording();
    co_return;
  }
  // A rejected text that came without both scores can still be set here; it is cleared so that the
  // final output does not carry it.
  editing.rejected_polished_text.reset();
  FinalOutput out;
  out.editing = std::move(editing);
  out.job = std::move(job);
  out.final_text = std::move(converted);
  out.started = started;
  out.shortcut_mode = shortcut_mode;
  (void)co_await output_final_text(std::move(out), state);
}

asio::awaitable<void> run_text_output_task(ResultProcessorState& state) {
  // Held for the whole loop, so a second task started on the same state waits here instead of
  // receiving jobs alongside the first.
  auto receiver_lock = co_await state.output_receiver_lock.write();
  if (!state.output_receiver) co_return;
  for (;;) {
    auto received = co_await state.output_receiver->recv();
    if (!received) break;
    // Awaited before the next receive, which keeps outputs in channel order; a slow AI edit
    // therefore holds up the jobs behind it.
    co_await text_output_stage(std::move(*received), state);
  }
}

}  // namespace murmurpad::pipeline

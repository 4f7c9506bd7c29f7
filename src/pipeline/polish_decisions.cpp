/*
 * Keeps rejected polishes in one process-wide map keyed by session until a choice comes in, then
 * turns the chosen one into a final output. Taking a decision moves it out of the map under the
 * write lock, so two concurrent choices cannot output the same one. A rejected polish goes out
 * with the texts prepared when it was stored. An accepted one first runs through text rules,
 * translation and line breaking, and only then is converted to the interface language's Chinese
 * variant.
 */
#include "pipeline/polish_decisions.hpp"

#include <unordered_map>

#include "core/ui_language.hpp"
#include "input/event_tap.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/sentence_lines.hpp"
#include "pipeline/text_rules.hpp"
#include "pipeline/translation.hpp"
#include "runtime/async_rw_lock.hpp"
#include "text/chinese_variant.hpp"

namespace murmurpad::pipeline {
namespace {

struct PendingDecisions {
  runtime::AsyncRwLock lock;
  std::unordered_map<core::SessionId, PendingPolishDecision> entries;
};

PendingDecisions& pending_decisions() {
  // Allocated once and never deleted, so tasks still running at process exit never meet a
  // destroyed lock or map.
  static PendingDecisions* const decisions = new PendingDecisions();
  return *decisions;
}

// The given session's decision, else the bubble's session's, else the most recent one.
std::optional<PendingPolishDecision> take_decision(PendingDecisions& decisions,
                                                   const std::optional<core::SessionId>& session_id,
                                                   const std::optional<core::SessionId>& bubble) {
  // The caller must hold the write lock, because the chosen entry is erased here. An id without an
  // entry is no failure: the search falls through to the next choice.
  auto& entries = decisions.entries;
  auto chosen = entries.end();
  if (session_id) chosen = entries.find(*session_id);
  if (chosen == entries.end() && bubble) chosen = entries.find(*bubble);
  if (chosen == entries.end()) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (chosen == entries.end() || it->second.started > chosen->second.started) chosen = it;
    }
  }
  if (chosen == entries.end()) return std::nullopt;
  // The value is moved out before the erase, which destroys the map's copy.
  PendingPolishDecision decision = std::move(chosen->second);
  entries.erase(chosen);
  return decision;
}

asio::awaitable<std::string> post_process_accepted(const PendingPolishDecision& decision,
                                                   ResultProcessorState& state) {
  // The work starts from rejected_text, not its converted twin, because the caller converts the
  // variant after the last step. Replacement rules, translation and CJK-Latin spacing are called
  // even when text processing is off; the other steps depend on this flag.
  const bool processing_on = decision.editing.text_processing_enabled;
  const StyleTextProcessing& tp = decision.editing.text_processing;
  const auto& target = decision.job.meta.translation_target;
  const std::optional<std::string_view> gate_target =
      target ? std::optional<std::string_view>(*target) : std::nullopt;
  std::string text = decision.rejected_text;
  if (is_chinese_or_auto_target(gate_target, processing_on)) {
    text = normalize_and_remove_fillers(text, tp.punctuation_master, tp.filler_words_filter);
  }
  text = apply_replacement_rules(text, "AI润色后");
  if (processing_on && tp.punctuation_master) {
    text = optimize_sentence_end_punctuation(text, tp.punctuation_word_threshold,
                                             tp.punctuation_character_threshold);
  }
  TranslationRequest translation;
  translation.text = std::move(text);
  translation.target = target;
  translation.skip = decision.job.meta.skip_translation;
  translation.session_id = decision.session_id;
  text = co_await translate_final_text(std::move(translation), state);
  // An explicit setting wins, whether true or false; the style id decides only when there is none.
  const bool line_breaks = tp.line_breaks_enabled
                               ? *tp.line_breaks_enabled
                               : decision.editing.style_id == "personal_energetic";
  if (processing_on && line_breaks) {
    text = split_into_sentence_lines(text, tp.line_breaks_max_cjk, tp.line_breaks_max_words);
    // Splitting creates line ends that the sentence-end step before translation could not see, so
    // short lines are trimmed here with the same two thresholds.
    if (tp.punctuation_master) {
      text = trim_short_line_endings(text, tp.punctuation_word_threshold,
                                     tp.punctuation_character_threshold);
    }
  }
  co_return insert_cjk_latin_spaces(text);
}

}  // namespace

asio::awaitable<void> store_pending_polish_decision(PendingPolishDecision decision) {
  auto lock = co_await pending_decisions().lock.write();
  // The key is copied first so that it does not depend on the object being moved into the map.
  const core::SessionId id = decision.session_id;
  pending_decisions().entries.insert_or_assign(id, std::move(decision));
}

asio::awaitable<std::size_t> pending_polish_decision_count() {
  auto lock = co_await pending_decisions().lock.read();
  co_return pending_decisions().entries.size();
}

asio::awaitable<Result<bool>> postprocess_and_output_text(std::optional<core::SessionId> session_id,
                                                          bool reject,
                                                          ResultProcessorState& state) {
  // Comes before the lookup, so Enter interception ends even when no decision is pending.
  input::disable_enter_interception();
  std::optional<core::SessionId> bubble;
  if (state.hooks.active_bubble_session) bubble = state.hooks.active_bubble_session();
  std::optional<PendingPolishDecision> decision;
  {
    // The lock covers only the lookup. Translation and output can take long, and other sessions
    // can store decisions meanwhile.
    auto lock = co_await pending_decisions().lock.write();
    decision = take_decision(pending_decisions(), session_id, bubble);
  }
  if (!decision) co_return false;

  FinalOutput out;
  out.job = decision->job;
  out.started = decision->started;
  out.shortcut_mode = decision->shortcut_mode;
  out.editing = decision->editing;
  if (reject) {
    out.final_text = decision->final_text_converted;
    out.rejected_polished_text = decision->rejected_text_converted;
  } else {
    std::string final_text = co_await post_process_accepted(*decision, state);
    // The editing record is rewritten as that of an accepted polish: the rejected text and
    // similarity figures go. It keeps the unconverted text, while out.final_text gets the
    // converted one.
    out.editing.final_text = final_text;
    out.editing.polished_text = final_text;
    out.editing.ai_stage = true;
    out.editing.rejected_polished_text.reset();
    out.editing.similarity_score.reset();
    out.editing.similarity_threshold.reset();
    out.final_text = text::convert_chinese_variant(final_text, core::current_ui_language());
  }
  (void)co_await output_final_text(std::move(out), state);
  // True means that a decision was taken; the outcome of the output itself is discarded.
  co_return true;
}

}  // namespace murmurpad::pipeline

/*
 * Turns one finished dictation into the text to output. apply_ai_editing picks the road: an
 * instruction or a usable selection goes to edit_selection, with the clipboard standing in when an
 * instruction has no selection, and the rest goes to regular_road. There the text passes through
 * replacement rules, filler removal, polishing, the same clean-up again, translation, line breaks
 * and spacing, in that order. AiEditingResult collects the facts of each step along the way.
 * Window, style and clipboard reads run through run_blocking and are awaited.
 */
#include "pipeline/ai_editing.hpp"

#include <fmt/format.h>

#include <deque>

#include "core/pipeline_cancel.hpp"
#include "log/log.hpp"
#include "pipeline/ai_polishing.hpp"
#include "pipeline/ai_stage_bubble.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/selection_editing.hpp"
#include "pipeline/sentence_lines.hpp"
#include "pipeline/text_rules.hpp"
#include "pipeline/translation.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "unicode/regex.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::pipeline {
namespace {

// The polishing request's window context: the application, its window and the focused field; a
// window that could not be read gives none, and the request goes without it.
std::optional<polish::PolishingWindowContext> polishing_context_of(const FrontWindowRead& window) {
  if (!window) return std::nullopt;
  return polish::PolishingWindowContext{.app_name = window->app_name,
                                        .window_title = window->title,
                                        .input_title = window->focused_title};
}

// Two layers of failure are folded into one: the outer Result tells whether the blocking call
// itself ran, the inner FrontWindowRead whether the lookup found a window. Callers see only the
// inner type, so a missing hook or a failed run looks like any unreadable window.
asio::awaitable<FrontWindowRead> read_front_window(const PipelineHooks& hooks) {
  if (!hooks.front_window) co_return fail(std::string(kNoFrontWindowLookup));
  std::function<FrontWindowRead()> lookup = hooks.front_window;
  Result<FrontWindowRead> read = co_await runtime::run_blocking(std::move(lookup));
  if (!read) co_return fail(std::move(read.error()));
  co_return std::move(*read);
}

// Made outside the coroutines: g++ 12 mishandles lambda captures written inside one.
std::function<std::optional<ResultStyle>()> style_lookup_of(const PipelineHooks& hooks,
                                                            std::optional<core::StyleMode> choice,
                                                            FrontWindowRead window) {
  // The closure owns its copies of the hook, the choice and the window, because it is run through
  // run_blocking and must not depend on the caller's arguments staying alive.
  return [resolve = hooks.resolve_style, choice = std::move(choice), window = std::move(window)] {
    return resolve(choice, window);
  };
}

asio::awaitable<AiEditingResult> regular_road(AiEditingInput input, ResultProcessorState& state) {
  AiEditingResult result;
  // An explicit "none" differs from a style that was merely not found: "none" turns off text
  // processing and skips polishing, while a missing style still gets both with default values.
  const bool no_style =
      input.style_override && input.style_override->kind == core::StyleMode::Kind::None;
  // Styles are matched by the styles module; without it a result asked for a style gets the
  // default processing. The window read for the match serves the polishing request too.
  const std::optional<ResultStyle> style = co_await match_result_style(state.hooks, input, result);
  // Without a style the default StyleTextProcessing applies. The reference taken below points into
  // result, so these settings must not be replaced while the steps run.
  result.text_processing = style ? style->text_processing : StyleTextProcessing{};
  result.text_processing_enabled = !no_style;
  const StyleTextProcessing& processing = result.text_processing;
  const bool processing_on = result.text_processing_enabled && processing.enabled;

  // A source text of white space alone counts as absent, and input.text is used instead.
  const bool has_source = input.source_text && !unicode::trim(*input.source_text).empty();
  std::string working = has_source ? *input.source_text : input.text;
  // With polishing off no model request will take the tags out, so they are removed here.
  // Otherwise they stay in the working text and are stripped from the request's copy only.
  if (no_style || (style && !style->ai_polishing.enabled)) working = strip_inline_tags(working);
  // Taken before the replacement rules: this is what the bubble shows while the model works,
  // whereas the model receives the text after the rules.
  const std::string before_rules(unicode::trim(working));
  working = apply_replacement_rules(working, "转录后");

  const std::optional<std::string_view> target =
      input.translation_target ? std::optional<std::string_view>(*input.translation_target)
                               : std::nullopt;
  // Decided once and used both before and after polishing, so the two normalizing passes are
  // switched on or off together.
  const bool gate = is_chinese_or_auto_target(target, processing_on);
  if (gate) {
    working = normalize_and_remove_fillers(working, processing.punctuation_master,
                                           processing.filler_words_filter);
  }

  if (!no_style) {
    PolishRequest request;
    request.text = strip_inline_tags(working);
    request.shown_text = before_rules;
    request.style = style;
    request.selection = input.selection;
    request.session_id = input.session_id;
    // The measured time covers everything polish_final_text awaits, the context lookup and the
    // acceptance check included, and is recorded only when the outcome is not Unchanged.
    const auto started = state.clock->now();
    if (input.front_window) request.window_context = polishing_context_of(*input.front_window);
    PolishOutcome outcome = co_await polish_final_text(std::move(request), state);
    result.polish_outcome = outcome.kind;
    if (outcome.kind != PolishOutcomeKind::Unchanged) {
      result.total_ms = runtime::elapsed_ms(started, state.clock->now());
      result.polish_provider = outcome.provider;
      result.polish_model = outcome.model;
    }
    // Only Accepted replaces the working text. After Rejected, Failed or Unchanged the
    // rule-processed transcript goes on through the remaining steps, so the user still gets an
    // output.
    switch (outcome.kind) {
      case PolishOutcomeKind::Accepted:
        working = outcome.text;
        result.polished_text = outcome.text;
        result.ai_stage = true;
        result.thinking_ms = outcome.timings.thinking_ms;
        result.first_token_ms = outcome.timings.first_token_ms;
        result.streaming_ms = outcome.timings.streaming_ms;
        break;
      case PolishOutcomeKind::Rejected:
        // The refused answer is kept with its score and threshold for the record, but never enters
        // the final text.
        result.rejected_polished_text = outcome.text;
        result.similarity_score = outcome.similarity_score;
        result.similarity_threshold = outcome.similarity_threshold;
        result.thinking_ms = outcome.timings.thinking_ms;
        result.first_token_ms = outcome.timings.first_token_ms;
        result.streaming_ms = outcome.timings.streaming_ms;
        break;
      case PolishOutcomeKind::Failed:
        log::warn(kPipelineLogTarget,
                  "⚠️ AI润色失败，降级输出原始文本: " + outcome.error);
        show_ai_error_in_bubble(state.hooks, input.session_id, outcome.error, AiStage::Polishing);
        break;
      case PolishOutcomeKind::Unchanged:
        break;
    }
  }

  // A model's answer can bring back fillers, punctuation or wording that the first pass had
  // changed, so normalizing and replacement rules run again on whatever text came out of
  // polishing.
  if (gate) {
    working = normalize_and_remove_fillers(working, processing.punctuation_master,
                                           processing.filler_words_filter);
  }
  working = apply_replacement_rules(working, "AI润色后");
  if (processing_on && processing.punctuation_master) {
    working = optimize_sentence_end_punctuation(working, processing.punctuation_word_threshold,
                                                processing.punctuation_character_threshold);
  }
  // Remembered before translation, so later polishing requests get context in the language of the
  // dictation. It also has to follow polishing, or the text would be offered as context for
  // itself.
  co_await remember_output_text(working, state);
  TranslationRequest translation;
  translation.text = working;
  translation.target = input.translation_target;
  translation.skip = input.skip_translation;
  translation.session_id = input.session_id;
  working = co_await translate_final_text(std::move(translation), state);
  // Line breaks and CJK-Latin spacing come after translation because they must fit the text that
  // is really output.
  if (processing_on) working = apply_line_breaks(std::move(working), processing, result.style_id);
  result.final_text = insert_cjk_latin_spaces(working);
  core::clear_soft_cancel(input.session_id);
  co_return result;
}

// The clipboard stands in for the selection of an instruction; content a password manager
// marked secret reads as empty, so it never reaches the model.
std::optional<output::SelectionContext> clipboard_fallback(
    std::optional<output::ClipboardSnapshot> clipboard) {
  std::optional<std::string> text;
  if (clipboard && clipboard->text) {
    const std::string_view trimmed = unicode::trim(*clipboard->text);
    const std::size_t count = unicode::scalar_count(trimmed);
    // The limit counts Unicode scalars after trimming, not bytes. This test only decides about the
    // log line; truncate_selection is called in either case.
    if (count > output::kMaxSelectionChars) {
      log::info(kPipelineLogTarget,
                fmt::format("[SelectionContext] Truncating clipboard context from {} to {} chars",
                            count, output::kMaxSelectionChars));
    }
    text = output::truncate_selection(trimmed);
  }
  std::optional<output::PngData> image;
  if (clipboard) image = clipboard->image;
  // An image alone is enough to serve as the selection; only when both are missing does the
  // instruction run without one.
  if (!text && !image) {
    log::info(kPipelineLogTarget,
              "[SelectionContext] ExecuteInstruction: clipboard fallback empty at output");
    return std::nullopt;
  }
  log::info(kPipelineLogTarget,
            fmt::format("[SelectionContext] ExecuteInstruction: using clipboard fallback at output "
                        "(text_len={}, image={})",
                        text ? unicode::scalar_count(*text) : 0, image ? "yes" : "no"));
  return output::SelectionContext{std::move(text), std::move(image)};
}

}  // namespace

std::string strip_inline_tags(std::string_view text) {
  // Compiled once, on the first call. Length decides, not the tag's name: "<b>" and "</en>" are
  // removed, while "<>" stays because at least one character must stand between the brackets.
  static const unicode::Regex pattern = unicode::Regex::fixed("<[^>]{1,20}>");
  return pattern.replace_all(text, "");
}

// Writes to both arguments: the window is stored in input, so that the polishing request reuses it
// without a second read, and in result, even when no style is found afterwards.
asio::awaitable<std::optional<ResultStyle>> match_result_style(const PipelineHooks& hooks,
                                                               AiEditingInput& input,
                                                               AiEditingResult& result) {
  const std::optional<core::StyleMode>& choice = input.style_override;
  if (choice && choice->kind == core::StyleMode::Kind::None) co_return std::nullopt;
  if (!input.front_window) input.front_window = co_await read_front_window(hooks);
  result.front_window = input.front_window;
  if (!hooks.resolve_style) co_return std::nullopt;
  Result<std::optional<ResultStyle>> resolved =
      co_await runtime::run_blocking(style_lookup_of(hooks, choice, *input.front_window));
  // A failed lookup and a lookup without a match are treated alike, and style_id then stays unset.
  if (!resolved || !*resolved) co_return std::nullopt;
  result.style_id = (*resolved)->id;
  co_return std::move(*resolved);
}

asio::awaitable<AiEditingResult> apply_ai_editing(AiEditingInput input,
                                                  ResultProcessorState& state) {
  // Normalizing comes first because the mere presence of a selection chooses the road below.
  input.selection = normalize_selection_context(std::move(input.selection));
  if (!input.execute_instruction && !input.selection) {
    co_return co_await regular_road(std::move(input), state);
  }
  if (input.execute_instruction && !input.selection) {
    std::optional<output::ClipboardSnapshot> clipboard;
    // The clipboard is read only when the application is available; a failed read leaves the
    // snapshot empty, and the instruction goes on without it.
    if (state.hooks.app_available) {
      auto read = co_await runtime::run_blocking(&output::read_clipboard_snapshot);
      if (read) clipboard = std::move(*read);
    }
    input.selection = clipboard_fallback(std::move(clipboard));
  }
  const bool has_source = input.source_text && !unicode::trim(*input.source_text).empty();
  // The trimmed view may point into a temporary string, so it is copied within the same statement.
  // Owning the copy also keeps the text valid when input is moved into edit_selection.
  const std::string text_for_ai(unicode::trim(
      has_source ? strip_inline_tags(unicode::trim(*input.source_text)) : input.text));
  // Nothing was said, so no model is asked: the selection's own text is given back, with spacing
  // applied, or an empty text if there is none.
  if (text_for_ai.empty()) {
    core::clear_soft_cancel(input.session_id);
    AiEditingResult result;
    if (input.selection && input.selection->text) {
      result.final_text = insert_cjk_latin_spaces(*input.selection->text);
    }
    // Answer is left for one case, an instruction with neither selection nor clipboard content. A
    // plain dictation that gets here always has a selection, so it is an Edit.
    result.output_mode =
        !input.execute_instruction || input.selection ? OutputMode::Edit : OutputMode::Answer;
    co_return result;
  }
  co_return co_await edit_selection(std::move(input), text_for_ai, state);
}

}  // namespace murmurpad::pipeline

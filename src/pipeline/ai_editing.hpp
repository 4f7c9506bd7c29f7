// The AI stage of one final result. A result of an instruction session, or one with a selection
// captured for it, takes the editing road: a chat model applies the spoken instruction to the
// selection and its answer is typed over it or shown in the bubble. Every other result takes the
// regular road: the style's text processing, AI polishing with its acceptance check, the text
// rules and the translation.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "core/style_mode.hpp"
#include "output/selection_context.hpp"
#include "pipeline/front_window.hpp"
#include "pipeline/result_processor_state.hpp"
#include "pipeline/text_processing.hpp"

namespace murmurpad::pipeline {

// edit types the text into the focused field, answer shows it in the bubble, info is a notice.
enum class OutputMode : std::uint8_t { Edit, Answer, Info };

enum class PolishOutcomeKind : std::uint8_t { Accepted, Rejected, Unchanged, Failed };

struct AiEditingResult {
  std::string final_text;
  // Whether the final text came from AI: an edit of the editing road or an accepted polish.
  bool ai_stage = false;
  std::optional<PolishOutcomeKind> polish_outcome;
  std::optional<std::string> polished_text;
  std::optional<std::string> rejected_polished_text;
  std::optional<float> similarity_score;
  std::optional<float> similarity_threshold;
  std::optional<std::string> style_id;
  std::optional<std::string> polish_provider;
  std::optional<std::string> polish_model;
  std::optional<std::uint64_t> total_ms;
  std::optional<std::uint64_t> thinking_ms;
  std::optional<std::uint64_t> first_token_ms;
  std::optional<std::uint64_t> streaming_ms;
  StyleTextProcessing text_processing;
  bool text_processing_enabled = false;
  // A notice was shown in the bubble in place of an output: nothing is typed.
  bool notice_shown = false;
  OutputMode output_mode = OutputMode::Edit;
  // The front window the style was matched to (none when no style was asked for).
  std::optional<FrontWindowRead> front_window;
};

struct AiEditingInput {
  std::string text;
  std::optional<std::string> source_text;
  std::optional<std::string> translation_target;
  std::optional<output::SelectionContext> selection;
  std::optional<core::StyleMode> style_override;
  std::string model;
  std::optional<core::SessionId> session_id;
  bool skip_translation = false;
  bool execute_instruction = false;
  // The dictation's front window, for the style match and the polishing request; read through
  // the hooks when none was read before.
  std::optional<FrontWindowRead> front_window;
};

// The style of a result, loaded: none for the "none" choice or without the styles, else the
// styles' answer for the choice and the front window, looked up on the blocking pool (it reads
// files). The window is the input's, or read now through the hooks when the input has none; the
// result gets the style's id and the window.
asio::awaitable<std::optional<ResultStyle>> match_result_style(const PipelineHooks& hooks,
                                                               AiEditingInput& input,
                                                               AiEditingResult& result);

// Removes every tag of 1 to 20 characters ("<b>", "<en>").
std::string strip_inline_tags(std::string_view text);

asio::awaitable<AiEditingResult> apply_ai_editing(AiEditingInput input,
                                                  ResultProcessorState& state);

}  // namespace murmurpad::pipeline

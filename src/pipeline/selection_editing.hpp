// The editing road of AI editing: the spoken text is an instruction that a chat model applies
// to the selected text (or the clipboard, or nothing); its answer is typed over the selection
// or shown in the bubble.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pipeline/ai_editing.hpp"

namespace murmurpad::pipeline {

// The system prompt; with the instruction flag it also asks for an output mode.
std::string selection_editing_prompt(bool instruction);

struct EditingReply {
  std::string text;
  std::optional<OutputMode> mode;
};

// A bare JSON object, a fenced JSON block, or else the whole reply as the text.
EditingReply parse_ai_editing_reply(const std::string& reply,
                                    const std::optional<nlohmann::json>& parsed = std::nullopt);

// Whether a chat error says the model cannot take an image.
bool is_image_input_error(std::string_view error);

// A trimmed selection; none when neither a text nor an image is left.
std::optional<output::SelectionContext> normalize_selection_context(
    std::optional<output::SelectionContext> selection);

// The editing road for a normalised selection (none for an instruction with nothing to work
// on); `text_for_ai` is the trimmed, tag-free instruction.
asio::awaitable<AiEditingResult> edit_selection(AiEditingInput input, std::string text_for_ai,
                                                ResultProcessorState& state);

}  // namespace murmurpad::pipeline

/*
 * Sends a selection and a spoken instruction to a chat model and turns whatever comes back into a
 * result. edit_selection drives the rest: it resolves model and endpoint, builds the request,
 * classifies the answer as one outcome, and only then fills the result from that outcome in a
 * single switch. The prompt and the reply parser form a pair, since the parser looks for the JSON
 * keys the prompt asks for. Cancellation is checked before and after the slow steps, and a run
 * without an edit falls back to text it already holds.
 */
#include "pipeline/selection_editing.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "core/pipeline_cancel.hpp"
#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "output/focus_monitor.hpp"
#include "pipeline/ai_stage_bubble.hpp"
#include "pipeline/line_breaks.hpp"
#include "pipeline/pipeline_log.hpp"
#include "pipeline/polish_config.hpp"
#include "pipeline/session_output_order.hpp"
#include "polish/polishing_schema.hpp"
#include "runtime/clock.hpp"
#include "text/chinese_variant.hpp"
#include "unicode/text.hpp"

namespace murmurpad::pipeline {
namespace {

// Skipped stands for a reply whose text is blank. Only Edited and Failed record the total time and
// the provider and model used.
enum class EditingOutcome { Edited, Skipped, Cancelled, ImageNotSupported, Failed };

std::string image_data_url(const output::PngData& png) {
  gchar* encoded = g_base64_encode(png.data(), png.size());
  // GLib hands over ownership of the encoded buffer, so it is copied into the string and then
  // released with g_free.
  std::string url = "data:image/png;base64," + std::string(encoded);
  g_free(encoded);
  return url;
}

// The first key present decides, even when its value is unusable: {"result_text": 5, "text": "x"}
// gives none rather than "x". The contains check must come first, because operator[] on a const
// object requires the key to exist.
std::optional<std::string> string_member(const nlohmann::json& object,
                                         std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!object.contains(key)) continue;
    if (!object[key].is_string()) return std::nullopt;
    return object[key].get<std::string>();
  }
  return std::nullopt;
}

// An unknown or absent mode gives none, which lets edit_selection keep its default. The Info
// spellings are accepted although the prompt offers only "edit" and "answer".
std::optional<OutputMode> mode_of(const nlohmann::json& object) {
  auto value = string_member(object, {"output_mode", "outputMode", "mode"});
  if (!value) return std::nullopt;
  const std::string mode = unicode::ascii_lower(unicode::trim(*value));
  if (mode == "edit" || mode == "editing") return OutputMode::Edit;
  if (mode == "answer" || mode == "respond" || mode == "response") return OutputMode::Answer;
  if (mode == "info" || mode == "notice" || mode == "error") return OutputMode::Info;
  return std::nullopt;
}

// Any object is accepted. One without a usable text key yields `whole`, the raw reply, so the user
// sees the JSON itself rather than nothing.
std::optional<EditingReply> reply_from_json(const nlohmann::json& value, const std::string& whole) {
  if (!value.is_object()) return std::nullopt;
  EditingReply reply;
  reply.text = string_member(value, {"result_text", "response", "text"}).value_or(whole);
  reply.mode = mode_of(value);
  return reply;
}

std::optional<EditingReply> parse_json_text(std::string_view text, const std::string& whole) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, and the caller can
  // go on to its next attempt.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return reply_from_json(value, whole);
}

// The selected text passed through the final cleanup; an image-only selection gives nothing,
// and with no selection at all the instruction itself stands.
std::string fallback_text(const std::optional<output::SelectionContext>& selection,
                          const std::string& text_for_ai) {
  if (!selection) return insert_cjk_latin_spaces(text_for_ai);
  if (selection->text) return insert_cjk_latin_spaces(*selection->text);
  return {};
}

}  // namespace

// The key names here must stay in step with string_member's and mode_of's lookups, and the "###
// Content" and "### Instruction" headings with the user message that edit_selection builds.
std::string selection_editing_prompt(bool instruction) {
  std::string skeleton =
      instruction
          ? "{\n  \"result_text\": \"<final text>\",\n  \"output_mode\": \"edit\" | \"answer\"\n}\n"
            "- output_mode=\"edit\": the result should be inserted/replaced in the selected "
            "content.\n"
            "- output_mode=\"answer\": the user is asking for an answer/explanation; show it in "
            "the bubble instead of typing."
          : "{\n  \"result_text\": \"<final text>\"\n}";
  return "# Role\n"
         "You are a “selection editing assistant.” Your job is to follow the user's instruction "
         "to edit or generate content based on the selected text.\n"
         "\n"
         "# Task\n"
         "Read **### Content** and execute **### Instruction**. Output must be the final text the "
         "user needs (e.g. rewritten text, summary, email reply).\n"
         "\n"
         "# Rules\n"
         "- Follow the instruction precisely.\n"
         "- You may execute the instruction (summarize, rewrite, reply, expand/condense).\n"
         "- **NEVER translate unless explicitly requested**: Unless the instruction explicitly "
         "asks for translation, you MUST preserve the original language of the content. English "
         "content outputs English, Chinese content outputs Chinese, etc. If the content contains "
         "mixed languages, keep them exactly as-is; do not translate any part into a single "
         "language.\n"
         "- If the instruction doesn't specify language or tone, keep the language and tone of "
         "the content.\n"
         "- If the content is empty, treat the instruction as a standalone request and complete "
         "it directly.\n"
         "- Do not invent facts; keep additions minimal and reasonable.\n"
         "\n"
         "# Output Format\n"
         "Return ONLY a JSON object (no extra text):\n" +
         skeleton +
         "\n"
         "\n"
         "# Input Format\n"
         "### Content\n"
         "<selected text>\n"
         "\n"
         "### Instruction\n"
         "<spoken instruction>\n"
         "\n"
         "---\n"
         "**Begin Processing:**";
}

// The attempts run from the most to the least certain form, and each falls through when it yields
// no JSON object. The last one cannot fail, so the caller gets a reply in every case, possibly
// with a blank text.
EditingReply parse_ai_editing_reply(const std::string& reply,
                                    const std::optional<nlohmann::json>& parsed) {
  if (parsed) {
    if (auto from = reply_from_json(*parsed, reply)) return *from;
  }
  const std::string_view trimmed = unicode::trim(reply);
  if (trimmed.starts_with("{")) {
    if (auto from = parse_json_text(trimmed, reply)) return *from;
  }
  const std::size_t open = reply.find("```");
  if (open != std::string::npos) {
    // The rest of the opening fence line is skipped, which passes over a language tag: in
    // "```json\n{...}\n```" the newline is at 7 and the content starts at 8. Without a newline or
    // a closing fence the block is not tried.
    const std::size_t line = reply.find('\n', open + 3);
    const std::size_t close =
        line == std::string::npos ? std::string::npos : reply.find("```", line + 1);
    if (close != std::string::npos) {
      const std::string_view inside =
          unicode::trim(std::string_view(reply).substr(line + 1, close - line - 1));
      if (auto from = parse_json_text(inside, reply)) return *from;
    }
  }
  return EditingReply{reply, std::nullopt};
}

// These are loose substring tests on the lower-cased message, so "400" anywhere is enough. That is
// why edit_selection asks only when the request did carry an image; a text-only request failing
// with 400 stays an ordinary failure.
bool is_image_input_error(std::string_view error) {
  const std::string e = unicode::ascii_lower(error);
  auto has = [&](std::string_view part) { return e.find(part) != std::string::npos; };
  const bool unsupported = has("not supported") || has("unsupported");
  return has("400") || has("bad request") || has("image_url") ||
         (has("multimodal") && unsupported) || has("content must be a string") ||
         (has("image") && unsupported);
}

std::optional<output::SelectionContext> normalize_selection_context(
    std::optional<output::SelectionContext> selection) {
  if (!selection) return std::nullopt;
  if (selection->text) {
    const std::string_view trimmed = unicode::trim(*selection->text);
    // Blank text is removed rather than kept as an empty string, so later tests of `text` mean
    // real content. A blank text beside an image becomes an image-only selection; a blank text
    // alone becomes none.
    if (trimmed.empty()) {
      selection->text.reset();
    } else {
      // `trimmed` views the very string being assigned, so a separate copy is made first.
      selection->text = std::string(trimmed);
    }
  }
  if (!selection->text && !selection->image) return std::nullopt;
  return selection;
}

// Input and text are taken by value and so live in the coroutine frame across each co_await.
// `state` is a reference and must outlive the whole run.
asio::awaitable<AiEditingResult> edit_selection(AiEditingInput input, std::string text_for_ai,
                                                ResultProcessorState& state) {
  const PipelineHooks& hooks = state.hooks;
  AiEditingResult result;
  const std::optional<ResultStyle> style = co_await match_result_style(hooks, input, result);
  // The clock starts after the style has been matched, so total_ms leaves that wait out.
  const auto started = state.clock->now();
  const auto& selection = input.selection;
  const std::string selected = selection && selection->text ? *selection->text : std::string();

  EditingOutcome outcome = EditingOutcome::Failed;
  std::string error;
  EditingReply reply;
  // Tells whether total_ms is reported. It is set once an attempt has ended and cleared again for
  // the outcomes that count as no attempt.
  bool timed = false;
  ChatRequest chat;
  bool cancelled = false;
  // The first of three cancellation checks; the others come just before the request and just after
  // the reply. A run without a session id skips all three.
  if (input.session_id) cancelled = co_await is_session_cancelled(*input.session_id, state);

  const polish::AiPolishingSettings settings = load_editing_polishing_settings();
  const RequestModel chosen = resolve_request_model(settings, style);
  const std::string& provider = chosen.provider;
  const polish::AiPolishingProviderConfig& config = chosen.config;
  auto endpoint = resolve_chat_endpoint(provider, config, hooks.state, "editing");
  // Cancellation is tested before the endpoint error, so a cancelled run with a bad configuration
  // ends quietly instead of showing an error.
  if (cancelled) {
    outcome = EditingOutcome::Cancelled;
  } else if (!endpoint) {
    outcome = EditingOutcome::Failed;
    error = endpoint.error();
    timed = true;
  } else {
    chat.api_key = endpoint->api_key;
    chat.endpoint = endpoint->endpoint;
    chat.model = chosen.model;
    chat.system_prompt = selection_editing_prompt(input.execute_instruction);
    chat.temperature = chosen.temperature;
    chat.reasoning_effort = chosen.reasoning_effort;
    const std::string vocabulary(unicode::trim(load_vocabulary_text(hooks.state)));
    if (!vocabulary.empty()) chat.vocabulary = vocabulary;
    chat.instruction = input.execute_instruction;
    chat.session_id = input.session_id;
    // Asked again because the settings and vocabulary were loaded since the first check; this is
    // the last chance to stop before the request is sent.
    if (input.session_id) cancelled = co_await is_session_cancelled(*input.session_id, state);
  }
  if (endpoint && cancelled) outcome = EditingOutcome::Cancelled;
  if (endpoint && !cancelled) {
    if (input.session_id) {
      if (hooks.emit_bubble_phase) {
        hooks.emit_bubble_phase(input::BubblePhase::Polishing, input.session_id);
      }
      // When the session already has a realtime result, the spoken text is not published over it.
      const bool realtime =
          hooks.has_realtime_result && hooks.has_realtime_result(*input.session_id);
      if (!realtime) {
        // The conversion to the interface's Chinese variant affects only what is displayed; the
        // model receives text_for_ai unconverted. The text must be stored before it is moved into
        // the update hook.
        std::string shown = text::convert_chinese_variant(text_for_ai, core::current_ui_language());
        if (hooks.state.last_result_text) hooks.state.last_result_text->set(shown);
        if (hooks.emit_transcription_update) {
          hooks.emit_transcription_update(std::move(shown), false, *input.session_id);
        }
      }
    }
    chat.schema = polish::resolve_polishing_schema_from_last_test(config, provider, chat.endpoint);
    if (!chat.schema) {
      log::info(kPipelineLogTarget,
                "AI editing schema support not verified for current provider/endpoint; sending "
                "plain text until test passes");
    }
    // A verified schema brings its own streaming choice; without one the provider's general
    // setting applies.
    chat.streaming = chat.schema ? chat.schema->streaming : config.supports_streaming;
    if (chat.streaming && input.session_id) {
      chat.on_reasoning = polishing_thinking_hook(hooks, *input.session_id);
    }
    const bool with_image = selection && selection->image;
    if (with_image) {
      // The image sits between the two headings, so it reads as part of the content. An image-only
      // selection leaves the text under "### Content" empty.
      chat.user_parts.push_back(ChatContentPart{"### Content\n" + selected, std::nullopt});
      chat.user_parts.push_back(ChatContentPart{"", image_data_url(*selection->image)});
      chat.user_parts.push_back(
          ChatContentPart{"\n\n### Instruction\n" + text_for_ai, std::nullopt});
    } else {
      chat.user_text = "### Content\n" + selected + "\n\n### Instruction\n" + text_for_ai;
    }
    // The request is moved away here, so later code must not read `chat`; the provider and model
    // are taken from `chosen` instead.
    Result<ChatReply> answered = co_await hooks.chat_completion(std::move(chat));
    timed = true;
    if (!answered) {
      // The order matters: an image refusal is recognised first, then a cancellation, which may
      // show in the error text or only in the session's flag. Whatever remains is a failure the
      // user is told about.
      if (with_image && is_image_input_error(answered.error())) {
        log::warn(kPipelineLogTarget, "⚠️ AI编辑不支持图片: " + answered.error());
        outcome = EditingOutcome::ImageNotSupported;
        timed = false;
      } else if (answered.error().find("cancelled") != std::string::npos ||
                 core::pipeline_cancelled(input.session_id)) {
        outcome = EditingOutcome::Cancelled;
        timed = false;
      } else {
        outcome = EditingOutcome::Failed;
        error = answered.error();
      }
    } else {
      // The user may cancel while the model is answering. A reply that arrives after that is
      // dropped, even if it is complete.
      bool late_cancel = false;
      if (input.session_id) late_cancel = co_await is_session_cancelled(*input.session_id, state);
      if (late_cancel) {
        outcome = EditingOutcome::Cancelled;
        timed = false;
      } else {
        reply = parse_ai_editing_reply(answered->text, answered->parsed);
        // {"result_text": ""} ends here as Skipped: the key is present, so the raw JSON does not
        // stand in for it, and the blank text is not typed over the selection.
        outcome =
            unicode::trim(reply.text).empty() ? EditingOutcome::Skipped : EditingOutcome::Edited;
        if (outcome == EditingOutcome::Edited) {
          result.thinking_ms = answered->timings.thinking_ms;
          result.first_token_ms = answered->timings.first_token_ms;
          result.streaming_ms = answered->timings.streaming_ms;
        } else {
          timed = false;
        }
      }
    }
  }
  if (timed) result.total_ms = runtime::elapsed_ms(started, state.clock->now());

  // Without an instruction the answer always replaces the selection; an instruction with
  // nothing to work on is a question, answered in the bubble.
  const OutputMode default_mode =
      !input.execute_instruction || selection ? OutputMode::Edit : OutputMode::Answer;
  // Cancelled, Skipped and Failed keep this default, so their fallback text goes where an ordinary
  // answer would.
  result.output_mode = default_mode;
  switch (outcome) {
    case EditingOutcome::Edited:
      result.final_text = insert_cjk_latin_spaces(reply.text);
      result.polished_text = result.final_text;
      result.ai_stage = true;
      // The model's choice counts only when an instruction was given. For a selection with the
      // question "what does this mean?", a reply marked "answer" turns the default Edit into
      // Answer.
      if (input.execute_instruction && reply.mode) result.output_mode = *reply.mode;
      if (!input.execute_instruction) result.output_mode = OutputMode::Edit;
      break;
    case EditingOutcome::ImageNotSupported: {
      log::warn(kPipelineLogTarget,
                "⚠️ [AI Editing] Model does not support image input, notifying user");
      const std::string notice =
          "❌ " + (input.model.empty() ? std::string("current model") : input.model) +
          " 不支持图片输入";
      if (input.session_id) {
        // The pending output is stored before the bubble is requested, so it is in place by the
        // time the bubble can be clicked.
        output::set_pending_output(*input.session_id, notice,
                                   output::FocusBlockReason::ImageNotSupported);
        if (hooks.show_clickable_bubble) {
          Result<> shown =
              hooks.show_clickable_bubble(*input.session_id, notice, "image_not_supported");
          // A bubble that cannot be shown is only logged; the run still ends with the Info result
          // below.
          if (!shown) {
            log::warn(kPipelineLogTarget,
                      "⚠️ [AI Editing] Failed to show error in bubble: " + shown.error());
          }
        }
      }
      result.notice_shown = true;
      result.final_text = insert_cjk_latin_spaces(text_for_ai);
      result.output_mode = OutputMode::Info;
      break;
    }
    case EditingOutcome::Failed:
      log::warn(kPipelineLogTarget, "⚠️ AI编辑失败: " + error);
      // Failed is the one fallback outcome that reports its error; Cancelled and Skipped return
      // the same fallback text without a word to the user.
      show_ai_error_in_bubble(hooks, input.session_id, error, AiStage::Editing);
      result.final_text = fallback_text(selection, text_for_ai);
      break;
    case EditingOutcome::Cancelled:
    case EditingOutcome::Skipped:
      result.final_text = fallback_text(selection, text_for_ai);
      break;
  }
  if (outcome == EditingOutcome::Edited || outcome == EditingOutcome::Failed) {
    result.polish_provider = provider;
    result.polish_model = chosen.model;
  }
  // Each outcome passes through this line, since nothing above returns early. This keeps a cancel
  // meant for this run from staying set for the session.
  core::clear_soft_cancel(input.session_id);
  co_return result;
}

}  // namespace murmurpad::pipeline

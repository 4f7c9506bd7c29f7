/*
 * Translates the pipeline's chat request into the polishing client's, awaits the call and maps the
 * answer back. The request is taken by value and its strings are moved along, so it must not be
 * read once it has been handed over. An error from the client is returned unchanged as the
 * failure.
 */
#include "pipeline/chat_client.hpp"

#include "core/pipeline_cancel.hpp"
#include "polish/chat_client.hpp"

namespace murmurpad::pipeline {

namespace {

polish::AiPolishingRequest polishing_request(ChatRequest chat) {
  polish::AiPolishingRequest request;
  request.api_key = std::move(chat.api_key);
  request.endpoint = std::move(chat.endpoint);
  request.model = std::move(chat.model);
  request.system_prompt = std::move(chat.system_prompt);
  request.previous_transcriptions = std::move(chat.context_turns);
  request.vocabulary = std::move(chat.vocabulary);
  // An absent selection leaves the client's field unset. The image bytes are copied into a string,
  // the form the client's request takes them in.
  if (chat.selection) {
    polish::PolishingSelection selection;
    selection.text = std::move(chat.selection->text);
    if (chat.selection->image) {
      selection.image_png =
          std::string(chat.selection->image->begin(), chat.selection->image->end());
    }
    request.selection = std::move(selection);
  }
  request.window_context = std::move(chat.window_context);
  request.text = std::move(chat.user_text);
  // An empty list leaves user_content unset, so that user_text, already moved into request.text,
  // remains the message.
  if (!chat.user_parts.empty()) {
    std::vector<net::ChatContentPart> parts;
    for (ChatContentPart& part : chat.user_parts) {
      // A part is either an image or a text: when image_url is set, the part's text is dropped.
      if (part.image_url) {
        net::ChatImageUrlPart image;
        image.image_url.url = std::move(*part.image_url);
        parts.emplace_back(std::move(image));
      } else {
        parts.emplace_back(net::ChatTextPart{std::move(part.text)});
      }
    }
    request.user_content = std::move(parts);
  }
  request.reasoning_effort = std::move(chat.reasoning_effort);
  request.temperature = chat.temperature;
  request.stream = chat.streaming;
  // Without a schema, both fields keep the defaults of the client's request.
  if (chat.schema) {
    request.schema_mode = chat.schema->response_protocol;
    request.token_param = chat.schema->token_param;
  }
  request.include_output_mode = chat.instruction;
  request.callbacks.on_reasoning = std::move(chat.on_reasoning);
  return request;
}

}  // namespace

boost::asio::awaitable<Result<ChatReply>> send_chat_request(ChatRequest request) {
  // Copied out before the request is moved below. The cancel callback then holds its own copy and
  // does not depend on the request's lifetime.
  const core::CancelScope scope = request.session_id;
  polish::ChatCallOptions options;
  options.cancel_requested = [scope] { return core::pipeline_cancelled(scope); };
  auto answered = co_await polish::call_ai_polishing_api(polishing_request(std::move(request)),
                                                         std::move(options));
  if (!answered) co_return fail(std::move(answered.error()));
  ChatReply reply;
  reply.text = std::move(answered->text);
  reply.parsed = std::move(answered->reply_json);
  reply.timings.thinking_ms = answered->first_reasoning_ms;
  reply.timings.first_token_ms = answered->first_content_ms;
  reply.timings.streaming_ms = answered->content_duration_ms;
  co_return reply;
}

}  // namespace murmurpad::pipeline

/*
 * Turns a chat request struct into a JSON tree and puts its text into an HTTP request as the body.
 * The tree is built top down: the request walks its messages, each message its content, and list
 * content its parts. ordered_json keeps insertion order, so the order of the assignments is the
 * order of the members sent. No state outlives a call.
 */
#include "net/chat_completion_request.hpp"

#include <cmath>

#include "json/writer.hpp"

namespace murmurpad::net {

namespace {

using nlohmann::ordered_json;

// Merges the lambdas' call operators into one overload set for std::visit. A new alternative in
// ChatContentPart without a matching lambda fails to compile.
template <class... Fns>
struct Overloaded : Fns... {
  using Fns::operator()...;
};

ordered_json part_json(const ChatContentPart& part) {
  return std::visit(
      Overloaded{
          [](const ChatTextPart& text) {
            return ordered_json{{"type", "text"}, {"text", text.text}};
          },
          [](const ChatInputAudioPart& audio) {
            return ordered_json{{"type", "input_audio"}, {"input_audio", audio.input_audio}};
          },
          [](const ChatImageUrlPart& image) {
            ordered_json url{{"url", image.image_url.url}};
            if (image.image_url.detail) url["detail"] = *image.image_url.detail;
            return ordered_json{{"type", "image_url"}, {"image_url", std::move(url)}};
          },
      },
      part);
}

ordered_json content_json(const ChatMessageContent& content) {
  if (const auto* text = std::get_if<std::string>(&content)) return *text;
  // Starts as an array, not as null, so an empty part list is written as [].
  ordered_json parts = ordered_json::array();
  for (const auto& part : std::get<std::vector<ChatContentPart>>(content)) {
    parts.push_back(part_json(part));
  }
  return parts;
}

}  // namespace

ordered_json stream_options_json(const ChatStreamOptions& options) {
  ordered_json object = ordered_json::object();
  if (options.include_usage) object["include_usage"] = *options.include_usage;
  return object;
}

ordered_json chat_completion_json(const ChatCompletionRequest& request) {
  ordered_json body = ordered_json::object();
  body["model"] = request.model;
  ordered_json messages = ordered_json::array();
  for (const auto& message : request.messages) {
    messages.push_back(
        ordered_json{{"role", message.role}, {"content", content_json(message.content)}});
  }
  body["messages"] = std::move(messages);
  if (request.temperature) {
    const float t = *request.temperature;
    // 0.7f widened to double would print as 0.699999988079071; the single-precision form keeps it
    // 0.7.
    body["temperature"] =
        std::isfinite(t) ? ordered_json(json::single_precision(t)) : ordered_json();
  }
  // The tests from here on ask whether a member is set, not whether it is truthy: stream = false
  // is still written as false, max_tokens = 0 as 0.
  if (request.reasoning_effort) body["reasoning_effort"] = *request.reasoning_effort;
  if (request.response_format) body["response_format"] = *request.response_format;
  if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
  if (request.max_completion_tokens) body["max_completion_tokens"] = *request.max_completion_tokens;
  if (request.max_output_tokens) body["max_output_tokens"] = *request.max_output_tokens;
  if (request.stream) body["stream"] = *request.stream;
  if (request.stream_options) body["stream_options"] = stream_options_json(*request.stream_options);
  return body;
}

void serialize_chat_completion_request(net::HttpRequest& request,
                                       const ChatCompletionRequest& body) {
  request.body = json::to_compact(chat_completion_json(body));
  if (!request.headers.contains("Content-Type")) {
    request.headers.set("Content-Type", "application/json");
  }
}

}  // namespace murmurpad::net

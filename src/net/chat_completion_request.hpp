// The body of an OpenAI-style chat-completions request, as the speech providers' chat routes and
// the AI polishing client send it. Members are written in a fixed order; unset optional members
// are left out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/http_request.hpp"

namespace murmurpad::net {

struct ChatImageUrl {
  std::string url{};
  std::optional<std::string> detail{};
};

struct ChatTextPart {
  std::string text{};
};
// The audio as a data URL ("data:audio/wav;base64,...").
struct ChatInputAudioPart {
  std::string input_audio{};
};
struct ChatImageUrlPart {
  ChatImageUrl image_url{};
};
using ChatContentPart = std::variant<ChatTextPart, ChatInputAudioPart, ChatImageUrlPart>;

// Plain text, or a list of parts.
using ChatMessageContent = std::variant<std::string, std::vector<ChatContentPart>>;

struct ChatMessage {
  std::string role{};
  ChatMessageContent content{};
};

struct ChatStreamOptions {
  std::optional<bool> include_usage{};
};

struct ChatCompletionRequest {
  std::string model{};
  std::vector<ChatMessage> messages{};
  // Written in its shortest single-precision form; a value that is not finite as null.
  std::optional<float> temperature{};
  std::optional<std::string> reasoning_effort{};
  std::optional<nlohmann::ordered_json> response_format{};
  std::optional<std::uint32_t> max_tokens{};
  std::optional<std::uint32_t> max_completion_tokens{};
  std::optional<std::uint32_t> max_output_tokens{};
  std::optional<bool> stream{};
  std::optional<ChatStreamOptions> stream_options{};
};

nlohmann::ordered_json chat_completion_json(const ChatCompletionRequest& request);
// {"include_usage":true|false}, or {} when unset.
nlohmann::ordered_json stream_options_json(const ChatStreamOptions& options);

// Attaches the compact JSON as the body, and "Content-Type: application/json" unless the
// request has a content type already.
void serialize_chat_completion_request(net::HttpRequest& request,
                                       const ChatCompletionRequest& body);

}  // namespace murmurpad::net

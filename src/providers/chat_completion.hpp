// The body of an OpenAI-style chat-completions request, as the Mistral audio route and the
// AI-polishing client send it, and the reading of the answer text from a reply. Members are
// written in a fixed order; unset optional members are left out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/http_request.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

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

// choices[0].message.content: a string, or an object's string member "text", trimmed.
// Failures: "在内容对象中未找到文本" (an object without a string "text"), and
// "聊天补全返回了意外的响应格式" for every other shape.
Result<std::string> extract_chat_completion_text(const nlohmann::json& reply);

// The reply of an OpenAI-style transcription endpoint: one required string "text"; other
// members are ignored. A repeated "text" or trailing text is a failure (the reader's message).
struct TranscriptionResponse {
  std::string text;
};
Result<TranscriptionResponse> parse_transcription_response(std::string_view body);

}  // namespace murmurpad::providers

// The chat-completions request body under the names the provider clients use, and the reading
// of the answer text and of a transcription from a reply.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "net/chat_completion_request.hpp"
#include "runtime/result.hpp"

namespace murmurpad::providers {

using net::chat_completion_json;
using net::ChatCompletionRequest;
using net::ChatContentPart;
using net::ChatImageUrl;
using net::ChatImageUrlPart;
using net::ChatInputAudioPart;
using net::ChatMessage;
using net::ChatMessageContent;
using net::ChatStreamOptions;
using net::ChatTextPart;
using net::serialize_chat_completion_request;
using net::stream_options_json;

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

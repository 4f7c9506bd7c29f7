/*
 * Reads the two kinds of reply the provider clients get: the answer text of a chat completion and
 * the text of a transcription. The first is walked by hand over parsed JSON, since the content may
 * have two shapes; the second goes through the strict reader, which calls the decoder defined
 * here.
 */
#include "providers/chat_completion.hpp"

#include "json/strict_reader.hpp"
#include "unicode/text.hpp"

namespace murmurpad::providers {

// Found by argument-dependent lookup from the strict reader.
Result<TranscriptionResponse> decode_json(const json::Value& value,
                                          json::As<TranscriptionResponse>) {
  json::Record record(value, "TranscriptionResponse");
  TranscriptionResponse response{record.field<std::string>("text")};
  return record.finish(std::move(response));
}

Result<std::string> extract_chat_completion_text(const nlohmann::json& reply) {
  static constexpr std::string_view kUnexpected = "聊天补全返回了意外的响应格式";
  if (!reply.is_object()) return fail(std::string(kUnexpected));
  const auto choices = reply.find("choices");
  // All three checks must precede the access to element 0: indexing a const JSON value that is no
  // array throws, and an empty array has no such element.
  if (choices == reply.end() || !choices->is_array() || choices->empty()) {
    return fail(std::string(kUnexpected));
  }
  const auto& first = (*choices)[0];
  if (!first.is_object()) return fail(std::string(kUnexpected));
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return fail(std::string(kUnexpected));
  const auto content = message->find("content");
  if (content == message->end()) return fail(std::string(kUnexpected));
  if (content->is_string())
    return std::string(unicode::trim(content->get_ref<const std::string&>()));
  // A content of {"text": " hi "} gives "hi". An array or null content is neither string nor
  // object and ends in the general failure.
  if (content->is_object()) {
    const auto text = content->find("text");
    if (text != content->end() && text->is_string()) {
      return std::string(unicode::trim(text->get_ref<const std::string&>()));
    }
    return fail("在内容对象中未找到文本");
  }
  return fail(std::string(kUnexpected));
}

Result<TranscriptionResponse> parse_transcription_response(std::string_view body) {
  return json::decode<TranscriptionResponse>(body);
}

}  // namespace murmurpad::providers

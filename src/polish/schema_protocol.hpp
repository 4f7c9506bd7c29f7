// The request shape of a chat-completions endpoint that its connection test found: which API style
// it speaks, how it is asked for structured output and how its output-token limit is named.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "json/strict_reader.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

enum class ApiStyle { kChatCompletions, kResponses };
// Also the value set of a provider's `schema_mode`.
enum class ResponseProtocol { kNone, kJsonObject, kJsonSchema };
enum class TokenParam { kMaxCompletionTokens, kMaxTokens, kMaxOutputTokens };

// "chat_completions", "responses"; "none", "json_object", "json_schema";
// "max_completion_tokens", "max_tokens", "max_output_tokens".
std::string_view api_style_name(ApiStyle style);
std::string_view response_protocol_name(ResponseProtocol protocol);
std::string_view token_param_name(TokenParam param);

struct SchemaProtocol {
  ApiStyle api_style = ApiStyle::kChatCompletions;
  ResponseProtocol response_protocol = ResponseProtocol::kNone;
  TokenParam token_param = TokenParam::kMaxCompletionTokens;
  bool streaming = false;

  bool operator==(const SchemaProtocol&) const = default;
};

// Chat completions with a JSON schema, limited by max_completion_tokens, not streamed: what an
// endpoint known to accept JSON schemas is asked with when no protocol of its own was recorded.
SchemaProtocol default_json_schema_protocol();

// The protocol, or nullopt when it asks for a bare JSON object: that form is no longer sent, so
// the endpoint has to be tested again. Logs that it was dropped.
std::optional<SchemaProtocol> drop_deprecated_json_object_protocol(const SchemaProtocol& protocol);

// The four members in their stored order.
nlohmann::ordered_json schema_protocol_json(const SchemaProtocol& protocol);

// All four members are required; an unknown name is refused.
Result<SchemaProtocol> decode_json(const json::Value& value, json::As<SchemaProtocol>);
Result<ApiStyle> decode_json(const json::Value& value, json::As<ApiStyle>);
Result<ResponseProtocol> decode_json(const json::Value& value, json::As<ResponseProtocol>);
Result<TokenParam> decode_json(const json::Value& value, json::As<TokenParam>);

}  // namespace murmurpad::polish

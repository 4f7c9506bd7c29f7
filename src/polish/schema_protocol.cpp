/*
 * Turns the request shape of an endpoint into its stored JSON and back. Each enum has one table of
 * names that serves both writing and decoding, so the two directions stay in step. A protocol
 * asking for a bare JSON object still has a name and can be decoded, but
 * drop_deprecated_json_object_protocol turns it into no protocol.
 */
#include "polish/schema_protocol.hpp"

#include <array>
#include <string>

#include "log/log.hpp"
#include "polish/log_target.hpp"

namespace murmurpad::polish {
namespace {

// The position of a name is the numeric value of its enumerator, so these tables and the enums
// must change together: ResponseProtocol::kJsonSchema is 2 and picks "json_schema".
constexpr std::array<std::string_view, 2> kApiStyles = {"chat_completions", "responses"};
constexpr std::array<std::string_view, 3> kResponseProtocols = {"none", "json_object",
                                                                "json_schema"};
constexpr std::array<std::string_view, 3> kTokenParams = {"max_completion_tokens", "max_tokens",
                                                          "max_output_tokens"};

template <std::size_t N, class E>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
  // `at` throws std::out_of_range for a value beyond the table instead of reading past it.
  return names.at(static_cast<std::size_t>(value));
}

}  // namespace

std::string_view api_style_name(ApiStyle style) {
  return name_of(kApiStyles, style);
}

std::string_view response_protocol_name(ResponseProtocol protocol) {
  return name_of(kResponseProtocols, protocol);
}

std::string_view token_param_name(TokenParam param) {
  return name_of(kTokenParams, param);
}

SchemaProtocol default_json_schema_protocol() {
  return {.api_style = ApiStyle::kChatCompletions,
          .response_protocol = ResponseProtocol::kJsonSchema,
          .token_param = TokenParam::kMaxCompletionTokens,
          .streaming = false};
}

std::optional<SchemaProtocol> drop_deprecated_json_object_protocol(const SchemaProtocol& protocol) {
  // The whole protocol is dropped, not just its response part, so the API style, token parameter
  // and streaming flag go with it.
  if (protocol.response_protocol != ResponseProtocol::kJsonObject) return protocol;
  log::info(kLogTarget, "JsonObject protocol deprecated, treating as None (please re-test API)");
  return std::nullopt;
}

nlohmann::ordered_json schema_protocol_json(const SchemaProtocol& protocol) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["api_style"] = api_style_name(protocol.api_style);
  object["response_protocol"] = response_protocol_name(protocol.response_protocol);
  object["token_param"] = token_param_name(protocol.token_param);
  object["streaming"] = protocol.streaming;
  return object;
}

Result<SchemaProtocol> decode_json(const json::Value& value, json::As<SchemaProtocol>) {
  json::Record record(value, "SchemaProtocol");
  // Braced initialisers run from left to right, so the members are read in this order before
  // `finish` gives the result.
  SchemaProtocol protocol{
      .api_style = record.field<ApiStyle>("api_style"),
      .response_protocol = record.field<ResponseProtocol>("response_protocol"),
      .token_param = record.field<TokenParam>("token_param"),
      .streaming = record.field<bool>("streaming"),
  };
  return record.finish(protocol);
}

Result<ApiStyle> decode_json(const json::Value& value, json::As<ApiStyle>) {
  return json::decode_enum<ApiStyle>(value, kApiStyles);
}

Result<ResponseProtocol> decode_json(const json::Value& value, json::As<ResponseProtocol>) {
  return json::decode_enum<ResponseProtocol>(value, kResponseProtocols);
}

Result<TokenParam> decode_json(const json::Value& value, json::As<TokenParam>) {
  return json::decode_enum<TokenParam>(value, kTokenParams);
}

}  // namespace murmurpad::polish

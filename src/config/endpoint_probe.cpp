/*
 * Finds out which form of chat completion request an endpoint accepts by sending it small
 * requests. test_ai_polishing_endpoint takes the variants in order; for each, build_request makes
 * the body and send_adapted posts it, rewriting it after a 400 answer that adapt recognizes. The
 * first variant with a usable answer ends the search, and its outcome carries the variant, the
 * token parameter last in use and, when the answer reports usage, the speed. A failed variant
 * leads to the next.
 */
#include "config/endpoint_probe.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "config/config_services.hpp"
#include "net/chat_completion_request.hpp"
#include "net/http_error.hpp"
#include "net/http_status.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "polish/reasoning_variant.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using nlohmann::ordered_json;
using polish::ResponseProtocol;
using polish::SchemaProtocol;
using polish::TokenParam;

// The prompt, ping_schema_format and pong_of must agree on the key pong and its boolean value;
// change them together.
constexpr std::string_view kPingPrompt =
    "Please reply with a JSON object that satisfies the schema: {\"pong\": true}.";
constexpr std::string_view kThroughputPrompt =
    "Translate the following English paragraph into Chinese and elaborate more -> Artificial "
    "intelligence is transforming various industries by enhancing efficiency and enabling new "
    "capabilities.";
constexpr std::uint32_t kProbeTokenLimit = 512;
// Allows three rewrites, so one variant sends at most four requests and the two variants together
// at most eight.
constexpr int kMaxAdaptations = 3;

// The schema variant comes first, so the plain one is reached only when the endpoint refuses the
// schema or its answer does not pass. The streaming value is only reported in the outcome:
// build_request sends stream = false for both.
const std::array<SchemaProtocol, 2> kVariants = {
    SchemaProtocol{.api_style = polish::ApiStyle::kChatCompletions,
                   .response_protocol = ResponseProtocol::kJsonSchema,
                   .token_param = TokenParam::kMaxCompletionTokens,
                   .streaming = false},
    SchemaProtocol{.api_style = polish::ApiStyle::kChatCompletions,
                   .response_protocol = ResponseProtocol::kNone,
                   .token_param = TokenParam::kMaxCompletionTokens,
                   .streaming = true},
};

std::string label_of(const SchemaProtocol& variant) {
  switch (variant.response_protocol) {
    case ResponseProtocol::kJsonSchema:
      return "JSON schema";
    case ResponseProtocol::kJsonObject:
      return "JSON object";
    case ResponseProtocol::kNone:
      // Leaves the switch so that the return below it also ends the function for a value outside
      // the enumerators.
      break;
  }
  return "plain";
}

ordered_json ping_schema_format() {
  return ordered_json{{"json_schema",
                       {{"name", "ping_response"},
                        {"schema",
                         {{"additionalProperties", false},
                          {"properties", {{"pong", {{"type", "boolean"}}}}},
                          {"required", {"pong"}},
                          {"type", "object"}}}}},
                      {"type", "json_schema"}};
}

struct ProbeRequest {
  net::ChatCompletionRequest body;
  // Names the token field that holds the limit. adapt changes it together with the body, and the
  // caller copies it into the outcome.
  TokenParam in_use = TokenParam::kMaxCompletionTokens;
};

ProbeRequest build_request(const SchemaProtocol& variant,
                           const polish::ModelReasoningVariant& model,
                           const std::optional<std::string>& effort) {
  ProbeRequest request;
  request.body.model = model.model;
  // One decision drives both the prompt and the response format, so the ping prompt is not sent
  // without its schema.
  const bool schema = variant.response_protocol != ResponseProtocol::kNone;
  request.body.messages.push_back(
      net::ChatMessage{"user", std::string(schema ? kPingPrompt : kThroughputPrompt)});
  // Zero asks for the least random answer. Some models refuse the field, which is why adapt can
  // clear it.
  request.body.temperature = 0.0F;
  request.body.reasoning_effort = effort;
  if (schema) request.body.response_format = ping_schema_format();
  switch (variant.token_param) {
    case TokenParam::kMaxTokens:
      request.body.max_tokens = kProbeTokenLimit;
      break;
    case TokenParam::kMaxOutputTokens:
      request.body.max_output_tokens = kProbeTokenLimit;
      break;
    case TokenParam::kMaxCompletionTokens:
      request.body.max_completion_tokens = kProbeTokenLimit;
      break;
  }
  // Off even for the variant marked as streaming, because the answer is parsed as one JSON
  // document.
  request.body.stream = false;
  request.in_use = variant.token_param;
  return request;
}

// Both pieces must occur somewhere in the text, in either order and with exact letter case.
bool mentions(std::string_view text, std::string_view a, std::string_view b) {
  return text.find(a) != std::string_view::npos && text.find(b) != std::string_view::npos;
}

// Applies the rules for a 400 answer; false when none matched.
bool adapt(ProbeRequest& request, std::string_view text, const log::SpanRef& span) {
  bool matched = false;
  net::ChatCompletionRequest& body = request.body;
  if (mentions(text, "max_tokens", "not supported")) {
    log::info(kConfigCommandsTarget,
              "🔄 Detected max_tokens unsupported, retrying with max_completion_tokens", {}, span);
    // std::exchange hands over the value and empties the old field in one step, so the limit is
    // not sent under two names.
    body.max_completion_tokens = std::exchange(body.max_tokens, std::nullopt);
    request.in_use = TokenParam::kMaxCompletionTokens;
    matched = true;
  }
  // The name max_completion_tokens does not contain max_tokens as a substring, so a text that
  // names only the longer one does not trigger the rule above. The first request carries 512 here;
  // afterwards max_tokens holds 512 and in_use is kMaxTokens.
  if (mentions(text, "max_completion_tokens", "not supported")) {
    log::info(kConfigCommandsTarget,
              "🔄 Detected max_completion_tokens unsupported, retrying with max_tokens", {}, span);
    body.max_tokens = std::exchange(body.max_completion_tokens, std::nullopt);
    request.in_use = TokenParam::kMaxTokens;
    matched = true;
  }
  if (mentions(text, "max_output_tokens", "not supported")) {
    log::info(kConfigCommandsTarget,
              "🔄 Detected max_output_tokens unsupported, retrying with max_completion_tokens", {},
              span);
    body.max_completion_tokens = std::exchange(body.max_output_tokens, std::nullopt);
    request.in_use = TokenParam::kMaxCompletionTokens;
    matched = true;
  }
  // The shorter phrase matches "does not support" as well as "not supported".
  if (mentions(text, "temperature", "not support")) {
    log::info(kConfigCommandsTarget,
              "🔄 Detected temperature unsupported, retrying without temperature", {}, span);
    body.temperature.reset();
    matched = true;
  }
  return matched;
}

// One variant's exchange with its adaptations: the response, or an error text.
asio::awaitable<Result<net::HttpResponse>> send_adapted(ProbeRequest& request, std::string endpoint,
                                                        std::string api_key,
                                                        std::chrono::milliseconds limit,
                                                        log::SpanRef span) {
  // Checked before the loop, so a refused destination is never sent the key.
  if (Result<> allowed = providers::check_key_destination(endpoint); !allowed) {
    co_return fail("Network error: " + allowed.error());
  }
  for (int adaptations = 0;; ++adaptations) {
    // Built anew on each pass, since send takes the request by move and adapt may have changed the
    // body. The time limit is therefore set per request, not for the whole exchange.
    net::HttpRequest http("POST", endpoint);
    http.headers.set("Authorization", "Bearer " + api_key);
    http.headers.set("Content-Type", "application/json");
    http.body = net::chat_completion_json(request.body).dump();
    http.timeout = limit;
    // A body that cannot be read counts as empty, whatever the status.
    auto response =
        net::answer_without_body(co_await net::shared_http_client().send(std::move(http)), "");
    if (!response) co_return fail("Network error: " + response.error().message);
    // A 400 at adaptations 0, 1 or 2 may be rewritten and sent again; the fourth 400 is handed
    // back as a response, which the caller reports by its status like any other failure.
    if (response->status != 400 || adaptations >= kMaxAdaptations) co_return std::move(*response);
    // With no matching rule the next request would be the same as this one, so the exchange ends
    // here.
    if (!adapt(request, response->body, span)) {
      co_return fail("HTTP 400 Bad Request: " + response->body);
    }
  }
}

// fail means that a pong was found and was false; none means that the value decides nothing and
// the search may go on.
enum class Decision { pass, fail, none };

Decision pong_of(const nlohmann::json& value) {
  // The type is tested before get<bool>, so a pong holding the string "true" gives none instead of
  // an exception.
  if (value.is_object() && value.contains("pong") && value["pong"].is_boolean()) {
    return value["pong"].get<bool>() ? Decision::pass : Decision::fail;
  }
  return Decision::none;
}

Decision text_rule(const std::string& text) {
  // The false argument turns parse exceptions off; text that is not JSON yields a discarded value
  // instead.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  // Valid JSON is judged by pong_of alone. The looser rules below serve plain text: a bare pong
  // passes, while "pong" in quotes parses as a JSON string and gives none.
  if (!parsed.is_discarded()) return pong_of(parsed);
  if (unicode::ascii_iequals(unicode::trim(text), "pong")) return Decision::pass;
  // Finds the pair inside surrounding text, as in Sure: {"pong":true}, in any letter case.
  if (unicode::to_lower(text).find("\"pong\":true") != std::string::npos) return Decision::pass;
  return Decision::none;
}

Decision output_json_rule(const nlohmann::json& part) {
  if (part.contains("output_json") && part["output_json"].is_object()) {
    return pong_of(part["output_json"]);
  }
  return Decision::none;
}

bool schema_answer_passes(const nlohmann::json& answer) {
  const nlohmann::json* content = nullptr;
  // Relies on the caller having checked that choices is a non-empty array: operator[] on a const
  // value does no check of its own.
  const nlohmann::json& first = answer["choices"][0];
  if (first.is_object() && first.contains("message") && first["message"].is_object() &&
      first["message"].contains("content")) {
    content = &first["message"]["content"];
  }
  if (content == nullptr) return false;
  // The content may be a string, an object with output_json, or an array of parts; any other type
  // fails.
  if (content->is_string()) return text_rule(content->get<std::string>()) == Decision::pass;
  if (content->is_object()) return output_json_rule(*content) == Decision::pass;
  if (!content->is_array()) return false;
  for (const nlohmann::json& part : *content) {
    if (!part.is_object()) continue;
    Decision decision = output_json_rule(part);
    if (decision == Decision::none && part.contains("text") && part["text"].is_string()) {
      decision = text_rule(part["text"].get<std::string>());
    }
    // The first part that decides ends the search, so a pong of false is not outvoted by a later
    // true. Parts that give none are passed over.
    if (decision != Decision::none) return decision == Decision::pass;
  }
  return false;
}

// No part of the key reaches the log, not even its head and tail: its length tells a wrong or
// truncated paste apart just as well.
std::string key_length_text(std::string_view key) {
  // Counts code points, not bytes; a key of 40 ASCII letters is logged as *** (40 characters).
  return "*** (" + std::to_string(unicode::to_utf32(key).size()) + " characters)";
}

std::optional<double> measured_speed(const nlohmann::json& answer, double seconds,
                                     const log::SpanRef& span) {
  // An answer without usage figures only loses the speed; the variant still counts as a success.
  if (!answer.contains("usage") || !answer["usage"].is_object()) return std::nullopt;
  const nlohmann::json& tokens = answer["usage"]["completion_tokens"];
  if (!tokens.is_number_unsigned() &&
      !(tokens.is_number_integer() && tokens.get<long long>() >= 0)) {
    return std::nullopt;
  }
  const auto count = tokens.get<std::uint64_t>();
  // For example, 300 tokens in 2.5 seconds give 120.0 t/s.
  const double speed = static_cast<double>(count) / seconds;
  log::info(
      kConfigCommandsTarget,
      fmt::format("📊 TPS measurement: {} tokens in {:.2f}s = {:.1f} t/s", count, seconds, speed),
      {}, span);
  return speed;
}

}  // namespace

asio::awaitable<Result<EndpointProbeOutcome>> test_ai_polishing_endpoint(
    std::optional<std::string> reasoning_effort, std::string endpoint, std::string api_key,
    std::string model, std::chrono::milliseconds request_limit) {
  const log::SpanRef span = nullptr;
  const polish::ModelReasoningVariant mapped = polish::resolve_model_reasoning_variant(model);
  // An effort given by the caller outranks the one that the model name maps to.
  const std::optional<std::string> effort =
      reasoning_effort ? reasoning_effort : mapped.reasoning_effort;
  log::info(kConfigCommandsTarget,
            "🔍 Testing AI Polishing endpoint: " + net::url_for_messages(endpoint));
  log::info(kConfigCommandsTarget, "   Model: " + mapped.model);
  if (mapped.model != model) log::info(kConfigCommandsTarget, "   Original selection: " + model);
  log::info(kConfigCommandsTarget, "   API Key: " + key_length_text(api_key));
  // Kept across the variants and set only by exchange and status failures. If the first variant
  // ends with HTTP 500 and the second answers without choices, the 500 text is returned; if
  // neither sets it, the general text at the end is used.
  std::optional<std::string> last_error;
  for (std::size_t n = 0; n < kVariants.size(); ++n) {
    const SchemaProtocol& variant = kVariants[n];
    const std::string label = label_of(variant);
    log::info(kConfigCommandsTarget,
              "📤 Attempt " + std::to_string(n + 1) + ": Testing " + label + " protocol");
    ProbeRequest request = build_request(variant, mapped, effort);
    // Starts before send_adapted, so the measured time includes refused requests and their
    // repeats.
    const auto start = std::chrono::steady_clock::now();
    Result<net::HttpResponse> response =
        co_await send_adapted(request, endpoint, api_key, request_limit, span);
    if (!response) {
      last_error = response.error();
      log::warn(kConfigCommandsTarget,
                "⚠️ " + label + " protocol network error: " + *last_error + ", trying next");
      continue;
    }
    log::info(kConfigCommandsTarget, "📥 Response status: " + response->status_text());
    if (!response->is_success()) {
      last_error = "HTTP " + response->status_text() + ": " + response->body;
      log::warn(kConfigCommandsTarget,
                "⚠️ " + label + " protocol failed (" + *last_error + "), trying next");
      continue;
    }
    nlohmann::json answer = nlohmann::json::parse(response->body, nullptr, false);
    // A body that is not JSON becomes null, so the check below treats it like an answer without
    // content.
    if (answer.is_discarded()) answer = nullptr;
    const double seconds = std::max(
        0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The tests go from the outside in, each one making the next access valid.
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty()) {
      log::warn(kConfigCommandsTarget,
                "⚠️ " + label + " protocol succeeded but response has no content, trying next");
      continue;
    }
    // The plain variant skips this check: for it a non-empty choices array is enough.
    if (variant.response_protocol != ResponseProtocol::kNone && !schema_answer_passes(answer)) {
      log::warn(
          kConfigCommandsTarget,
          "⚠️ " + label + " protocol succeeded but schema validation failed, trying next");
      continue;
    }
    EndpointProbeOutcome outcome{.protocol = variant, .tokens_per_second = std::nullopt};
    // Overwrites the variant's own value: if max_completion_tokens was refused and max_tokens
    // worked, the outcome says kMaxTokens.
    outcome.protocol.token_param = request.in_use;
    outcome.tokens_per_second = measured_speed(answer, seconds, span);
    log::info(kConfigCommandsTarget, "✅ Success with " + label + " protocol");
    co_return outcome;
  }
  co_return fail(last_error.value_or("All protocol attempts failed"));
}

}  // namespace murmurpad::config

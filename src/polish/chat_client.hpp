// The chat-completions client of AI polishing: one call sends the text to polish with its
// context to an OpenAI-compatible endpoint and gives back the model's cleaned answer.
//
//   AiPolishingRequest request;   // endpoint, key, model, prompt, text, ...
//   auto reply = co_await call_ai_polishing_api(std::move(request));
//
// The request is adapted and sent again when the provider refuses a parameter by name
// (max_tokens, temperature, response_format), within 1.4 s of the first attempt. The exchange
// up to the response head is bounded by 45 s; the user's cancel is checked before each attempt
// and every 100 ms while waiting.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "net/chat_completion_request.hpp"
#include "polish/chat_reply_readers.hpp"
#include "polish/polishing_context.hpp"
#include "polish/schema_protocol.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

struct AiPolishingRequest {
  AiPolishingRequest() = default;
  // Sent as the bearer token; a non-empty key goes only to https or loopback endpoints.
  std::string api_key;
  // The full URL of the chat-completions endpoint.
  std::string endpoint;
  std::string model;
  std::string system_prompt;
  // Earlier dictations, in the order given; blank ones are skipped.
  std::vector<std::string> previous_transcriptions;
  std::optional<std::string> vocabulary;
  std::optional<PolishingSelection> selection;
  std::optional<PolishingWindowContext> window_context;
  // The text to work on, sent unchanged unless `user_content` holds parts.
  std::string text;
  std::optional<std::vector<net::ChatContentPart>> user_content;
  std::optional<std::string> reasoning_effort;
  float temperature = 1.0F;
  bool stream = false;
  ResponseProtocol schema_mode = ResponseProtocol::kNone;
  TokenParam token_param = TokenParam::kMaxCompletionTokens;
  bool include_output_mode = false;
  ReplyCallbacks callbacks;
};

struct AiPolishingResponse {
  std::string text;
  // The reply parsed as JSON, when structured output was asked for and it parsed.
  std::optional<nlohmann::json> reply_json;
  std::optional<std::uint64_t> first_reasoning_ms;
  std::optional<std::uint64_t> first_content_ms;
  std::optional<std::uint64_t> content_duration_ms;
};

// What the caller decides besides the request: whose cancel counts and the clock of the
// time-outs and retry waits (both injectable for tests).
struct ChatCallOptions {
  ChatCallOptions() = default;
  // Asked before each attempt, every 100 ms while waiting and on each chunk; none: the
  // sessionless pipeline cancel.
  std::function<bool()> cancel_requested;
  // The real clock when null.
  runtime::Clock* clock = nullptr;
  std::chrono::nanoseconds head_timeout = std::chrono::seconds(45);
  std::chrono::nanoseconds body_idle_limit = std::chrono::seconds(45);
  std::chrono::nanoseconds body_total_limit = std::chrono::seconds(120);
};

// The conversation: system prompt, window context, earlier dictations, selection, vocabulary,
// each with its acknowledgement, and the text last.
std::vector<net::ChatMessage> build_polishing_messages(const AiPolishingRequest& request);

// The request body as first sent: model variant, messages, temperature, effort, structured
// output, 2048 output tokens under the request's key, and the stream switch.
net::ChatCompletionRequest build_polishing_request(const AiPolishingRequest& request);

boost::asio::awaitable<Result<AiPolishingResponse>> call_ai_polishing_api(
    AiPolishingRequest request, ChatCallOptions options = {});

}  // namespace murmurpad::polish

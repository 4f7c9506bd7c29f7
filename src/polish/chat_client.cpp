/*
 * Sends one polishing call to a chat-completions endpoint and turns the answer into cleaned text.
 * The body is built once and kept in an Exchange shared by the attempts, which run through
 * net::retry_with_backoff. A 400 that names a refused field edits that stored request, so the next
 * attempt goes out changed; a response with another status leaves the retry loop and is judged
 * afterwards. A successful body goes to the streamed or the whole-reply reader, and clean_reply
 * extracts the final text. Inside the loop failures are AttemptFailure values, outside it they are
 * plain Result texts.
 */
#include "polish/chat_client.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>

#include "core/pipeline_cancel.hpp"
#include "log/log.hpp"
#include "net/cancellable_request.hpp"
#include "net/retry.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "net/watched_wait.hpp"
#include "polish/log_target.hpp"
#include "polish/reasoning_variant.hpp"
#include "unicode/text.hpp"

namespace murmurpad::polish {

namespace {

namespace asio = boost::asio;
using SteadyTime = runtime::Clock::SteadyTime;

constexpr std::uint32_t kOutputTokens = 2048;
// The wording names 45 seconds, which is the default of ChatCallOptions::head_timeout; a change to
// that default has to be made here too.
constexpr std::string_view kTimedOut = "AI润色超时(45秒)，请检查网络连接或API服务状态";

// One refused or failed attempt. A time-out ends the call with its own text, without the
// "request failed" prefix.
struct AttemptFailure {
  std::string text;
  // Set only after a 400 for which adapt_after_refusal changed the request; network errors,
  // cancels and time-outs end the call at once.
  bool retryable = false;
  bool timed_out = false;
};

// What the attempts of one call share. Attempts never overlap, so the request needs no lock.
struct Exchange {
  // Edited by adapt_after_refusal between attempts; this is how a retry differs from the attempt
  // before it.
  net::ChatCompletionRequest request;
  std::string endpoint;
  std::string api_key;
  std::function<bool()> cancel_requested;
  runtime::Clock* clock = nullptr;
  // Taken once before the first attempt, so head_timeout covers the attempts and the waits between
  // them together, not each attempt anew.
  SteadyTime start;
  std::chrono::nanoseconds head_timeout{};
  // Used for the body of a 400 as well as for the final reply. Its limits count from the moment a
  // body starts to be read, not from `start`.
  BodyWatch body_watch;
};

net::ChatMessage text_message(std::string role, std::string text) {
  net::ChatMessage message;
  message.role = std::move(role);
  message.content = std::move(text);
  return message;
}

// True when a message holds a list of parts instead of a plain string; such a request can be
// refused by models that take text only.
bool has_content_parts(const net::ChatCompletionRequest& request) {
  for (const net::ChatMessage& message : request.messages) {
    if (std::holds_alternative<std::vector<net::ChatContentPart>>(message.content)) return true;
  }
  return false;
}

// Changes the request after a 400 as far as the provider named what it refuses; true when a
// change was made (also when the field was already absent).
bool adapt_after_refusal(net::ChatCompletionRequest& request, std::string_view body) {
  // The checks below are independent, not alternatives: one error body that names two fields
  // changes both before the next attempt. The max_tokens and temperature checks look at the body
  // as received, the later ones mostly at this lower-cased copy.
  const std::string lower = unicode::ascii_lower(body);
  bool applied = false;
  if (body.contains("max_tokens") && body.contains("not supported")) {
    // The limit moves to the other field before the old one is cleared: 2048 in max_tokens becomes
    // 2048 in max_completion_tokens. With the two lines swapped the limit would be lost.
    request.max_completion_tokens = request.max_tokens;
    request.max_tokens.reset();
    log::info(kApiTarget,
              "🔄 [AI POLISHING] Detected max_tokens unsupported, retrying with "
              "max_completion_tokens");
    applied = true;
  }
  // The shorter "not support" matches both "is not supported" and "does not support".
  if (body.contains("temperature") && body.contains("not support")) {
    request.temperature.reset();
    log::info(kApiTarget,
              "🔄 [AI POLISHING] Detected temperature unsupported, retrying without temperature");
    applied = true;
  }
  if (lower.contains("json_validate_failed") || body.contains("Failed to generate JSON")) {
    // Without response_format the model may answer in free text; clean_reply copes with that by
    // keeping the reply as it is when no JSON can be parsed.
    request.response_format.reset();
    log::warn(kApiTarget,
              "⚠️ [AI POLISHING] JSON validation failed, retrying without response_format");
    applied = true;
  }
  if (lower.contains("response_format") &&
      (lower.contains("not supported") || lower.contains("unsupported"))) {
    request.response_format.reset();
    log::warn(kApiTarget,
              "⚠️ [AI POLISHING] response_format not supported, retrying without "
              "response_format");
    applied = true;
  }
  if (has_content_parts(request) &&
      (lower.contains("content must be a string") || lower.contains("image_url") ||
       (lower.contains("multimodal") && lower.contains("not supported")))) {
    // Leaves `applied` alone, since nothing in the request was changed and sending the same parts
    // again would meet the same refusal.
    log::warn(kApiTarget, "⚠️ [AI POLISHING] Multimodal content rejected by model - will notify user");
  }
  return applied;
}

// A key is a secret: it may travel in the clear only to this machine.
Result<> check_key_transport(std::string_view endpoint, std::string_view api_key) {
  // Without a key there is nothing to protect, so a plain http endpoint is accepted on any host.
  if (api_key.empty()) return {};
  const std::optional<net::UrlParts> url = net::parse_url(endpoint);
  if (!url || url->scheme == "https" || net::is_loopback_host(url->host)) return {};
  return fail("Refusing to send the API key to " + url->host +
              " without https; use an https endpoint");
}

net::HttpRequest http_request_for(const Exchange& exchange, const net::ChatCompletionRequest& body) {
  net::HttpRequest request("POST", exchange.endpoint);
  request.headers.set("Authorization", "Bearer " + exchange.api_key);
  request.headers.set("Content-Type", "application/json");
  net::serialize_chat_completion_request(request, body);
  return request;
}

runtime::Clock& clock_of(const Exchange& exchange) {
  return exchange.clock ? *exchange.clock : runtime::real_clock();
}

// The watch while a head is awaited: the cancel, then the call's time-out.
net::StopCheck head_check(const Exchange* exchange) {
  // Captures a raw pointer, so the Exchange must outlive the wait; the coroutine that awaits it
  // holds a shared_ptr in its frame for that time. Cancel is asked first, so it wins when both
  // conditions hold at the same check.
  return [exchange]() -> std::optional<net::WaitStop> {
    if (exchange->cancel_requested && exchange->cancel_requested()) {
      return net::WaitStop{true, {}};
    }
    if (clock_of(*exchange).now() - exchange->start >= exchange->head_timeout) {
      return net::WaitStop{false, std::string(kTimedOut)};
    }
    return std::nullopt;
  };
}

// Sends one attempt and waits for its head under the watch.
asio::awaitable<std::expected<net::HttpStream, AttemptFailure>> send_request_with_pipeline_cancel(
    std::shared_ptr<Exchange> exchange, net::HttpRequest request) {
  // The result has two layers: the outer error means the watch stopped the wait, the inner one
  // that the request itself failed.
  auto opened = co_await net::open_watched(net::shared_http_client(), std::move(request),
                                           head_check(exchange.get()));
  if (!opened) {
    if (opened.error().cancelled) {
      net::log_request_cancelled();
      co_return std::unexpected(AttemptFailure{std::string(net::kCancelledByUser)});
    }
    // The watch stops for a cancel or a time-out, so what remains here is the time-out. The flags
    // are retryable = false and timed_out = true.
    co_return std::unexpected(AttemptFailure{std::move(opened.error().text), false, true});
  }
  if (!*opened) {
    co_return std::unexpected(AttemptFailure{"Network error: " + opened->error().message});
  }
  co_return std::move(**opened);
}

// Runs one attempt of the loop; `index` counts from 0, as attempt_base in the policy sets it.
// Success here means "a response arrived whose status is not 400", so a 401 or a 500 also comes
// back as a stream and ends the retries.
asio::awaitable<std::expected<net::HttpStream, AttemptFailure>> run_attempt(
    std::shared_ptr<Exchange> exchange, std::uint32_t index) {
  if (index > 0) {
    log::info(kApiTarget,
              fmt::format("🔄 [AI POLISHING] Retrying request (attempt {} of 4)", index + 1));
  }
  const net::ChatCompletionRequest body = exchange->request;
  // A cancel may have come during the wait between attempts; asking here keeps a further request
  // from being sent.
  if (exchange->cancel_requested && exchange->cancel_requested()) {
    co_return std::unexpected(AttemptFailure{std::string(net::kCancelledByUser)});
  }
  net::HttpRequest request = http_request_for(*exchange, body);
  auto response = co_await send_request_with_pipeline_cancel(exchange, std::move(request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (response->status() != 400) co_return std::move(*response);
  auto refusal = co_await read_body_text(std::move(*response), exchange->body_watch);
  // A refusal that could not be read counts as empty text. No field name is found in it, so the
  // attempt is not repeated.
  const std::string text = refusal ? std::move(*refusal) : std::string();
  const bool retryable = adapt_after_refusal(exchange->request, text);
  co_return std::unexpected(AttemptFailure{"HTTP 400 Bad Request: " + text, retryable});
}

net::RetryPolicy polishing_retry_policy() {
  net::RetryPolicy policy;
  policy.name = "AI_POLISHING_REQUEST";
  // The count is left practically unlimited, so the 1400 ms budget is what bounds the retries. By
  // the factor the waits would be 500 ms and then 1000 ms, the second cut to 800 ms by max_delay.
  policy.max_attempts = std::numeric_limits<std::uint32_t>::max();
  policy.initial_delay = std::chrono::milliseconds(500);
  policy.max_delay = std::chrono::milliseconds(800);
  policy.factor = 2.0;
  policy.attempt_base = 0;
  policy.budget = std::chrono::milliseconds(1400);
  policy.wait_form = net::WaitForm::WholeMilliseconds;
  policy.log_target = std::string(kApiTarget);
  return policy;
}

// The text of a structured reply: its first of "result_text", "response", "text" when that is
// a string, else the reply itself.
std::optional<nlohmann::json> parse_structured(const std::string& reply) {
  // The `false` turns off exceptions: a parse failure gives a discarded value. The whole reply is
  // tried first and a fenced block inside it second, because models often wrap JSON in a code
  // fence.
  nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (!parsed.is_discarded()) return parsed;
  const std::optional<std::string> fenced = extract_fenced_block(reply);
  if (!fenced) return std::nullopt;
  parsed = nlohmann::json::parse(*fenced, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Starts from the trimmed reply and replaces it only if the JSON offers a better text, so an
// unparsable structured reply still gives the user something. The parsed JSON is kept even when it
// is not an object or has none of the keys.
AiPolishingResponse clean_reply(std::string reply, ResponseProtocol schema_mode) {
  AiPolishingResponse response;
  std::string text(unicode::trim(reply));
  if (schema_mode != ResponseProtocol::kNone) {
    std::optional<nlohmann::json> parsed = parse_structured(reply);
    if (parsed && parsed->is_object()) {
      for (std::string_view key : {"result_text", "response", "text"}) {
        const auto found = parsed->find(key);
        if (found == parsed->end()) continue;
        if (found->is_string()) text = found->get<std::string>();
        // The first key present decides, even when its value is not a string. For {"result_text":
        // 5, "text": "hi"} the loop stops at result_text and the text stays the whole reply.
        break;
      }
    }
    response.reply_json = std::move(parsed);
  }
  // Trimmed again, as removing the think block can leave blank space at the edges.
  response.text = std::string(unicode::trim(strip_think_block(text)));
  return response;
}

std::function<bool()> default_cancel_check() {
  return [] { return core::pipeline_cancelled(std::nullopt); };
}

}  // namespace

// The order of the messages is part of the prompt: context comes first and the text to work on is
// the last user message. A context whose builder returns nothing, or that is blank, adds neither
// its message nor its acknowledgement.
std::vector<net::ChatMessage> build_polishing_messages(const AiPolishingRequest& request) {
  std::vector<net::ChatMessage> messages;
  messages.push_back(text_message("system", request.system_prompt));
  if (request.window_context) {
    if (auto window = build_window_context_message(*request.window_context)) {
      messages.push_back(std::move(*window));
      messages.push_back(text_message(
          "assistant",
          "Understood. I will use this context to intelligently format identifiers and adapt "
          "my output style accordingly."));
    }
  }
  bool any_previous = false;
  for (const std::string& previous : request.previous_transcriptions) {
    const std::string_view trimmed = unicode::trim(previous);
    if (trimmed.empty()) continue;
    messages.push_back(text_message(
        "user",
        "Previous transcription context (do not repeat in final response):\n" + std::string(trimmed)));
    any_previous = true;
  }
  // One acknowledgement answers all the earlier dictations together. Three entries of which one is
  // blank give two user messages and a single assistant message.
  if (any_previous) {
    messages.push_back(
        text_message("assistant", "我已经了解到之前的 context，不会在接下来的任务中打印之前的输入"));
  }
  // Unlike the other contexts, the selection gets no assistant message after it.
  if (request.selection) {
    if (auto selection = build_selection_context_message(*request.selection)) {
      messages.push_back(std::move(*selection));
    }
  }
  if (request.vocabulary) {
    const std::string_view vocabulary = unicode::trim(*request.vocabulary);
    if (!vocabulary.empty()) {
      messages.push_back(text_message("user", "custom vocabulary:\n" + std::string(vocabulary)));
      messages.push_back(text_message(
          "assistant",
          "Acknowledged. I will reference the custom vocabulary without repeating it unless "
          "needed."));
    }
  }
  net::ChatMessage last;
  last.role = "user";
  // An empty list of parts is treated like none, so the plain text is sent instead of a message
  // without content.
  if (request.user_content && !request.user_content->empty()) {
    last.content = *request.user_content;
  } else {
    last.content = request.text;
  }
  messages.push_back(std::move(last));
  return messages;
}

net::ChatCompletionRequest build_polishing_request(const AiPolishingRequest& request) {
  // The model name may stand for a variant with its own effort; the resolved name is what the
  // provider receives.
  const ModelReasoningVariant variant = resolve_model_reasoning_variant(request.model);
  net::ChatCompletionRequest body;
  body.model = variant.model;
  body.messages = build_polishing_messages(request);
  body.temperature = request.temperature;
  // An effort set in the request wins over the one that comes with the model variant.
  body.reasoning_effort = request.reasoning_effort ? request.reasoning_effort : variant.reasoning_effort;
  body.response_format =
      build_polishing_response_format(request.schema_mode, request.include_output_mode);
  // Exactly one of the three limit fields is filled, since providers differ in the name they
  // accept.
  switch (request.token_param) {
    case TokenParam::kMaxCompletionTokens:
      body.max_completion_tokens = kOutputTokens;
      break;
    case TokenParam::kMaxTokens:
      body.max_tokens = kOutputTokens;
      break;
    case TokenParam::kMaxOutputTokens:
      body.max_output_tokens = kOutputTokens;
      break;
  }
  body.stream = request.stream;
  if (request.stream) body.stream_options = net::ChatStreamOptions{true};
  return body;
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended. The clock
// in `options` is only a pointer and must outlive the call.
asio::awaitable<Result<AiPolishingResponse>> call_ai_polishing_api(AiPolishingRequest request,
                                                                   ChatCallOptions options) {
  // Comes before the request is built or sent, so a refused endpoint never sees the key.
  if (Result<> safe = check_key_transport(request.endpoint, request.api_key); !safe) {
    co_return fail(std::move(safe.error()));
  }
  auto exchange = std::make_shared<Exchange>();
  exchange->request = build_polishing_request(request);
  exchange->endpoint = request.endpoint;
  exchange->api_key = request.api_key;
  // Moved out of `options` here; the body watch below therefore copies it from the exchange.
  exchange->cancel_requested =
      options.cancel_requested ? std::move(options.cancel_requested) : default_cancel_check();
  exchange->clock = options.clock;
  exchange->head_timeout = options.head_timeout;
  exchange->body_watch.cancel_requested = exchange->cancel_requested;
  exchange->body_watch.clock = options.clock;
  exchange->body_watch.idle_limit = options.body_idle_limit;
  exchange->body_watch.total_limit = options.body_total_limit;
  runtime::Clock& clock = clock_of(*exchange);
  exchange->start = clock.now();

  std::function<asio::awaitable<std::expected<net::HttpStream, AttemptFailure>>(std::uint32_t)>
      attempt = [exchange](std::uint32_t index) { return run_attempt(exchange, index); };
  std::function<bool(const AttemptFailure&)> retryable = [](const AttemptFailure& failure) {
    return failure.retryable;
  };
  std::function<std::string(const AttemptFailure&)> describe = [](const AttemptFailure& failure) {
    return failure.text;
  };
  auto outcome = co_await net::retry_with_backoff<net::HttpStream, AttemptFailure>(
      polishing_retry_policy(), std::move(retryable), std::move(describe), std::move(attempt),
      clock);
  if (!outcome) {
    // The time-out text is complete for the user as it stands. Other failures, a cancel before the
    // head included, get the prefix.
    if (outcome.error().timed_out) co_return fail(std::move(outcome.error().text));
    co_return fail("AI polishing request failed: " + outcome.error().text);
  }
  net::HttpStream stream = std::move(*outcome);
  if (stream.status() < 200 || stream.status() > 299) {
    // Copied before the stream is moved into the reader on the next line.
    const std::string status = stream.head().status_text();
    auto body = co_await read_body_text(std::move(stream), exchange->body_watch);
    co_return fail("AI polishing failed (" + status + ") [url: " + request.endpoint +
                   "]: " + (body ? *body : std::string("Unknown error")));
  }
  if (request.stream) {
    // The times are measured from the start of the call, so first_content_ms includes earlier
    // attempts and the waits between them.
    auto reply = co_await read_streamed_reply(std::move(stream), exchange->start,
                                              std::move(request.callbacks), exchange->body_watch);
    if (!reply) co_return fail(std::move(reply.error()));
    AiPolishingResponse response = clean_reply(std::move(reply->text), request.schema_mode);
    response.first_reasoning_ms = reply->first_reasoning_ms;
    response.first_content_ms = reply->first_content_ms;
    response.content_duration_ms = reply->content_duration_ms;
    co_return response;
  }
  auto reply = co_await read_whole_reply(std::move(stream), exchange->body_watch);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return clean_reply(std::move(*reply), request.schema_mode);
}

}  // namespace murmurpad::polish

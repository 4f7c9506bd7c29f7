/*
 * Sends one small streaming chat request and decides from the answer whether the endpoint really
 * streams. The model name is first mapped to a model and reasoning effort, which become the JSON
 * body. The response is then read chunk by chunk into one buffer until a data line shows up, the
 * size limit is passed or the body ends. Either a data line or an event-stream content type makes
 * the verdict true; refusals, transport errors and HTTP errors end early with false.
 */
#include "config/streaming_probe.hpp"

#include <algorithm>

#include "config/config_services.hpp"
#include "net/chat_completion_request.hpp"
#include "net/shared_http_client.hpp"
#include "polish/reasoning_variant.hpp"
#include "providers/dashscope_endpoints.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;

constexpr std::uint32_t kStreamingProbeTokenLimit = 512;
// Enough for the head of any event stream; past it the body is taken as not streamed.
constexpr std::size_t kMaxCollected = 4095;
constexpr std::size_t kShownCharacters = 50;

// Exactly one of the three token limit fields is set, chosen by token_param; the others keep their
// defaults.
net::ChatCompletionRequest streaming_request(const polish::ModelReasoningVariant& model,
                                             std::optional<std::string> effort,
                                             polish::TokenParam token_param) {
  net::ChatCompletionRequest body;
  body.model = model.model;
  body.messages.push_back(net::ChatMessage{"user", std::string("Say hi")});
  body.reasoning_effort = std::move(effort);
  switch (token_param) {
    case polish::TokenParam::kMaxTokens:
      body.max_tokens = kStreamingProbeTokenLimit;
      break;
    case polish::TokenParam::kMaxOutputTokens:
      body.max_output_tokens = kStreamingProbeTokenLimit;
      break;
    case polish::TokenParam::kMaxCompletionTokens:
      body.max_completion_tokens = kStreamingProbeTokenLimit;
      break;
  }
  body.stream = true;
  return body;
}

// Visible ASCII and tabs only; anything else reads as no content type.
std::string content_type_of(const net::HttpStream& stream) {
  const std::string value(stream.headers().get("Content-Type").value_or(""));
  // Bytes from 0x80 up fail this test whether char is signed (negative, below 0x20) or unsigned
  // (not below 0x7F).
  const bool visible =
      std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
  return visible ? value : std::string();
}

bool has_data_line(std::string_view decoded) {
  std::size_t begin = 0;
  while (begin <= decoded.size()) {
    // The min turns "not found" into the end of the text; otherwise begin = feed + 1 would wrap to
    // 0 and the loop would never end. For ": ping\n  data: x" the first feed is 6, the next line
    // starts at 7, and its trimmed text matches. An unfinished last line is tested as well.
    const std::size_t feed = std::min(decoded.find('\n', begin), decoded.size());
    if (unicode::trim_start(decoded.substr(begin, feed - begin)).starts_with("data:")) return true;
    begin = feed + 1;
  }
  return false;
}

std::string first_characters(std::string_view decoded, std::size_t count) {
  // Cutting by code points rather than bytes keeps a multi-byte character from being split in the
  // log line; a shorter text is returned whole.
  const std::u32string scalars = unicode::to_utf32(decoded);
  return unicode::to_utf8(scalars.substr(0, count));
}

}  // namespace

asio::awaitable<bool> test_sse_streaming_support(std::optional<std::string> reasoning_effort,
                                                 std::string endpoint, std::string api_key,
                                                 std::string model, polish::TokenParam token_param,
                                                 std::chrono::milliseconds limit) {
  log::info(kConfigCommandsTarget, "📡 Testing SSE streaming support...");
  const polish::ModelReasoningVariant mapped = polish::resolve_model_reasoning_variant(model);
  // The caller's effort wins over the one mapped from the model name, which only fills in when
  // none was passed.
  std::optional<std::string> effort = reasoning_effort ? reasoning_effort : mapped.reasoning_effort;
  if (!api_key.empty()) {
    // Checked before the request is built, so a refused endpoint never receives the key. Without a
    // key there is nothing to protect and the check is skipped.
    if (Result<> allowed = providers::check_key_destination(endpoint); !allowed) {
      log::warn(kConfigCommandsTarget,
                "📡 SSE streaming test failed (network error): " + allowed.error());
      co_return false;
    }
  }
  net::HttpRequest request("POST", endpoint);
  request.headers.set("Authorization", "Bearer " + api_key);
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Accept", "text/event-stream");
  request.body =
      net::chat_completion_json(streaming_request(mapped, std::move(effort), token_param)).dump();
  request.timeout = limit;
  auto opened = co_await net::shared_http_client().open(std::move(request));
  if (!opened) {
    log::warn(kConfigCommandsTarget,
              "📡 SSE streaming test failed (network error): " + opened.error().message);
    co_return false;
  }
  net::HttpStream stream = std::move(*opened);
  if (!stream.head().is_success()) {
    log::warn(kConfigCommandsTarget,
              "📡 SSE streaming test failed (HTTP " + stream.head().status_text() + ")");
    co_return false;
  }
  const std::string content_type = content_type_of(stream);
  std::string collected;
  while (true) {
    auto chunk = co_await stream.next_chunk();
    if (!chunk) {
      log::warn(
          kConfigCommandsTarget,
          "📡 SSE streaming test failed (read error): SSE stream error: " + chunk.error().message);
      co_return false;
    }
    // An empty optional inside a successful result marks the end of the body.
    if (!*chunk) break;
    collected += **chunk;
    // Chunks are appended whole, so the buffer may run past the limit; reading stops once it holds
    // 4096 bytes or more.
    if (collected.size() > kMaxCollected) break;
    // The whole buffer is searched again each time because a line can be split across chunks, such
    // as "da" followed by "ta: {}". Stopping at the first match avoids waiting for the rest of the
    // answer.
    if (has_data_line(unicode::from_utf8_lossy(collected))) break;
  }
  const std::string decoded = unicode::from_utf8_lossy(collected);
  // Repeats the search because the loop can also end through the size limit, before the last chunk
  // was tested. The content type alone is enough, for example when the body ends without a data
  // line.
  if (has_data_line(decoded) || content_type.find("text/event-stream") != std::string::npos) {
    log::info(kConfigCommandsTarget,
              "✅ SSE streaming supported (content-type: " + content_type + ")");
    co_return true;
  }
  log::info(kConfigCommandsTarget,
            "❌ SSE streaming not supported (content-type: " + content_type +
                ", body starts with: " + first_characters(decoded, kShownCharacters) + ")");
  co_return false;
}

}  // namespace murmurpad::config

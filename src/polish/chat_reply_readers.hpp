// Reading the body of a chat-completions reply whose status was a success: a stream of
// server-sent events (pieces handed to the caller as they arrive, with the times of the first
// ones) or one whole JSON document. Both give the raw reply text; cleaning it is the client's.
//
// While a body is read, the caller's cancel is checked every 100 ms and on every chunk, and the
// read is bounded: a body that sends nothing for `idle_limit`, or is not over after
// `total_limit`, fails instead of holding the dictation forever.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "net/sse_lines.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

struct ReplyCallbacks {
  // Each non-empty reasoning piece, and each non-empty content piece, in stream order.
  std::function<void(std::string_view)> on_reasoning;
  std::function<void(std::string_view)> on_content;
};

struct StreamedReply {
  std::string text;
  // Whole milliseconds from the start of the call to the first reasoning and content pieces,
  // and from the first content piece to the end of the stream.
  std::optional<std::uint64_t> first_reasoning_ms;
  std::optional<std::uint64_t> first_content_ms;
  std::optional<std::uint64_t> content_duration_ms;
};

struct BodyWatch {
  BodyWatch() = default;
  std::function<bool()> cancel_requested;
  // The clock of the timings and of both limits; the real clock when null.
  runtime::Clock* clock = nullptr;
  std::chrono::nanoseconds idle_limit = std::chrono::seconds(45);
  std::chrono::nanoseconds total_limit = std::chrono::seconds(120);
};

// The event-stream reading itself, fed chunk by chunk with the time each arrived.
class StreamedReplyParser {
 public:
  StreamedReplyParser(runtime::Clock::SteadyTime start, ReplyCallbacks callbacks);

  // True once the stream has finished ("[DONE]" or a string finish_reason): later bytes are
  // not to be read.
  bool push(std::string_view chunk, runtime::Clock::SteadyTime now);
  // The body ended: the content so far, or "SSE stream ended without content".
  Result<StreamedReply> close(runtime::Clock::SteadyTime now);
  // The reply of a finished stream.
  StreamedReply take();

 private:
  bool on_line(std::string_view line);
  bool on_choice(const nlohmann::json& choice);
  void finish(std::string_view how);

  runtime::Clock::SteadyTime start_;
  runtime::Clock::SteadyTime now_;
  ReplyCallbacks callbacks_;
  net::SseLineSplitter lines_;
  StreamedReply reply_;
  std::optional<runtime::Clock::SteadyTime> first_content_at_;
  bool finished_ = false;
};

// Logs "🌊 [AI POLISHING] Starting SSE streaming response parsing" and reads events until the
// stream finishes or ends. Failures: "Operation cancelled by user", "SSE stream error: <text>",
// "SSE stream ended without content".
boost::asio::awaitable<Result<StreamedReply>> read_streamed_reply(
    net::HttpStream body, runtime::Clock::SteadyTime start, ReplyCallbacks callbacks,
    BodyWatch watch);

// choices[0].message.content as text. Failures: "Operation cancelled by user",
// "Failed to parse AI polishing response: <text>", "AI polishing response did not include text
// content", "AI polishing response format is not supported".
boost::asio::awaitable<Result<std::string>> read_whole_reply(net::HttpStream body,
                                                             BodyWatch watch);

// The whole body of a reply as text under the same watch, for error statuses; the failure
// text is the reason reading stopped ("Operation cancelled by user" for a cancel).
boost::asio::awaitable<Result<std::string>> read_body_text(net::HttpStream body, BodyWatch watch);

}  // namespace murmurpad::polish

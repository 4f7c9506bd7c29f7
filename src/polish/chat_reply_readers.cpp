/*
 * Reads response bodies in three forms: a server-sent event stream, one whole JSON reply, and
 * plain text for error bodies. Each reader pulls its chunks through a WatchedBody, which turns
 * cancel, idle and total limits and network errors into a BodyStop. For a stream, the chunks and
 * their arrival times go to a StreamedReplyParser, which reports fragments through the callbacks
 * while it gathers the reply. Push until it returns true and then take the reply, or call close if
 * the body ends first.
 */
#include "polish/chat_reply_readers.hpp"

#include <fmt/format.h>

#include <array>
#include <expected>

#include "log/log.hpp"
#include "net/watched_wait.hpp"
#include "polish/log_target.hpp"
#include "polish/polishing_context.hpp"

namespace murmurpad::polish {

namespace {

namespace asio = boost::asio;
using SteadyTime = runtime::Clock::SteadyTime;

constexpr std::string_view kCancelled = "Operation cancelled by user";
// Tried in this order; the first key present in a delta decides, so a provider that sends the same
// reasoning under two names has it reported once.
constexpr std::array<std::string_view, 4> kReasoningKeys = {"reasoning_content", "reasoning",
                                                            "thinking", "analysis"};

// Drops fractions, so 1999 microseconds give 1. A negative span becomes 0, as the cast to unsigned
// would otherwise turn it into a huge number.
std::uint64_t whole_ms(runtime::Clock::Duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

long long whole_seconds(std::chrono::nanoseconds span) {
  return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

// Why reading a body stopped early.
struct BodyStop {
  bool cancelled = false;
  std::string text;
};

runtime::Clock& clock_of(const BodyWatch& watch) {
  return watch.clock ? *watch.clock : runtime::real_clock();
}

// The watch outlives every wait that uses the check.
net::StopCheck body_check(const BodyWatch* watch, SteadyTime started, SteadyTime last_data) {
  // Both times are captured by value, so the check is made anew for each chunk with the latest
  // arrival time.
  return [watch, started, last_data]() -> std::optional<net::WaitStop> {
    if (watch->cancel_requested && watch->cancel_requested()) return net::WaitStop{true, {}};
    const SteadyTime now = clock_of(*watch).now();
    if (now - last_data >= watch->idle_limit) {
      return net::WaitStop{false, fmt::format("no data received for {} seconds",
                                              whole_seconds(watch->idle_limit))};
    }
    // The idle limit alone would let a slow stream run on: with limits of 45 s and 120 s, a chunk
    // every 30 s never counts as idle, yet the wait stops at 120 s.
    if (now - started >= watch->total_limit) {
      return net::WaitStop{false, fmt::format("body not complete after {} seconds",
                                              whole_seconds(watch->total_limit))};
    }
    return std::nullopt;
  };
}

// Parses the text a second time, now with exceptions, because the first parse tells only that it
// failed and not where or why.
std::string parse_error_text(const std::string& text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return error.what();
  }
  return "invalid JSON";
}

// A body read chunk by chunk under the watch: cancel first on every chunk and every 100 ms,
// then the two limits.
class WatchedBody {
 public:
  // The initialisers depend on the order in which the fields are declared: started_ needs watch_
  // for its clock, and last_data_ copies started_.
  WatchedBody(net::HttpStream body, BodyWatch watch)
      : body_(std::move(body)),
        watch_(std::move(watch)),
        started_(clock_of(watch_).now()),
        last_data_(started_) {}

  // Gives a chunk, an empty optional at the end of the body, or a BodyStop. The check points at
  // watch_, so the object must stay in place while a wait is running.
  asio::awaitable<std::expected<std::optional<std::string>, BodyStop>> next() {
    auto item = co_await net::next_chunk_watched(body_, body_check(&watch_, started_, last_data_));
    if (!item) co_return std::unexpected(BodyStop{item.error().cancelled, item.error().text});
    // Data may arrive before the watch has asked again, so a cancel is looked for once more and
    // the chunk is dropped.
    if (watch_.cancel_requested && watch_.cancel_requested()) {
      co_return std::unexpected(BodyStop{true, {}});
    }
    if (!*item) co_return std::unexpected(BodyStop{false, item->error().message});
    last_data_ = clock_of(watch_).now();
    co_return std::move(**item);
  }

  SteadyTime now() const { return clock_of(watch_).now(); }

 private:
  net::HttpStream body_;
  BodyWatch watch_;
  SteadyTime started_;
  SteadyTime last_data_;
};

// Gives the text only when the body ended normally; what was gathered before a stop is discarded.
asio::awaitable<std::expected<std::string, BodyStop>> read_all(WatchedBody& body) {
  std::string text;
  for (;;) {
    auto chunk = co_await body.next();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) co_return text;
    text += **chunk;
  }
}

// Null for a missing key and also for a value that is not an object, so lookups can be chained on
// JSON of unknown shape. The pointer refers into `object` and is valid only while that lives.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Structured output comes before text: the first part with output_json decides, by its result_text
// or else as dumped JSON.
Result<std::string> text_of_parts(const nlohmann::json& parts) {
  for (const nlohmann::json& part : parts) {
    const nlohmann::json* output = member(part, "output_json");
    if (!output) continue;
    const nlohmann::json* result = member(*output, "result_text");
    if (result && result->is_string()) return result->get<std::string>();
    return output->dump();
  }
  // The key is the outer loop, so a "text" in any part beats an "output_text" in an earlier one:
  // [{"output_text":"a"},{"text":"b"}] gives "b".
  for (std::string_view key : {std::string_view("text"), std::string_view("output_text")}) {
    for (const nlohmann::json& part : parts) {
      const nlohmann::json* text = member(part, key);
      if (text && text->is_string()) return text->get<std::string>();
    }
  }
  return fail("AI polishing response did not include text content");
}

}  // namespace

StreamedReplyParser::StreamedReplyParser(SteadyTime start, ReplyCallbacks callbacks)
    : start_(start), now_(start), callbacks_(std::move(callbacks)) {}

bool StreamedReplyParser::push(std::string_view chunk, SteadyTime now) {
  if (finished_) return true;
  // Stored before the lines are handled, as on_line measures with it; events that arrive in one
  // chunk share one time.
  now_ = now;
  lines_.push(chunk, [this](std::string_view line) { return on_line(line); });
  return finished_;
}

// Returns false once the reply is complete. Lines without a payload, broken JSON and chunks
// without a choices array are skipped, so one odd event does not end the stream.
bool StreamedReplyParser::on_line(std::string_view line) {
  const std::optional<std::string> payload = net::sse_data_payload(line);
  if (!payload || payload->empty()) return true;
  if (*payload == "[DONE]") {
    finish("✅ [AI POLISHING] SSE stream completed via [DONE] terminator");
    return false;
  }
  const nlohmann::json chunk = nlohmann::json::parse(*payload, nullptr, false);
  if (chunk.is_discarded()) return true;
  const nlohmann::json* choices = member(chunk, "choices");
  if (!choices || !choices->is_array()) return true;
  for (const nlohmann::json& choice : *choices) {
    if (!on_choice(choice)) return false;
  }
  return true;
}

bool StreamedReplyParser::on_choice(const nlohmann::json& choice) {
  if (const nlohmann::json* delta = member(choice, "delta")) {
    for (std::string_view key : kReasoningKeys) {
      const nlohmann::json* reasoning = member(*delta, key);
      if (!reasoning) continue;
      const std::string text = extract_reply_text(*reasoning);
      if (!text.empty()) {
        if (!reply_.first_reasoning_ms) reply_.first_reasoning_ms = whole_ms(now_ - start_);
        if (callbacks_.on_reasoning) callbacks_.on_reasoning(text);
      }
      break;
    }
    if (const nlohmann::json* content = member(*delta, "content")) {
      const std::string text = extract_reply_text(*content);
      if (!text.empty()) {
        if (!reply_.first_content_ms) {
          reply_.first_content_ms = whole_ms(now_ - start_);
          first_content_at_ = now_;
        }
        if (callbacks_.on_content) callbacks_.on_content(text);
        // The callback gets just the new fragment, while the whole text grows here.
        reply_.text += text;
      }
    }
  }
  // Looked at after the delta, so content sent together with the finish reason is kept. A null
  // reason is not a string and lets the stream go on.
  const nlohmann::json* reason = member(choice, "finish_reason");
  if (reason && reason->is_string()) {
    finish("✅ [AI POLISHING] SSE stream completed via finish_reason: " +
           reason->get<std::string>());
    return false;
  }
  return true;
}

void StreamedReplyParser::finish(std::string_view how) {
  // With first content at 800 ms and the end at 2300 ms the duration is 1500; without content it
  // stays unset.
  if (first_content_at_) reply_.content_duration_ms = whole_ms(now_ - *first_content_at_);
  log::info(kApiTarget, std::string(how));
  finished_ = true;
}

// For a body that ended without a terminator: gathered text is accepted as the reply, an empty one
// is an error.
Result<StreamedReply> StreamedReplyParser::close(SteadyTime now) {
  if (finished_) return take();
  if (reply_.text.empty()) return fail("SSE stream ended without content");
  now_ = now;
  finish("✅ [AI POLISHING] SSE stream completed (stream closed)");
  return take();
}

// Moves the reply out, so it can be taken once.
StreamedReply StreamedReplyParser::take() { return std::move(reply_); }

asio::awaitable<Result<StreamedReply>> read_streamed_reply(net::HttpStream body, SteadyTime start,
                                                           ReplyCallbacks callbacks,
                                                           BodyWatch watch) {
  log::info(kApiTarget, "🌊 [AI POLISHING] Starting SSE streaming response parsing");
  WatchedBody reader(std::move(body), std::move(watch));
  StreamedReplyParser parser(start, std::move(callbacks));
  for (;;) {
    auto chunk = co_await reader.next();
    if (!chunk) {
      if (chunk.error().cancelled) {
        log::info(kApiTarget, "🛑 [AI POLISHING] SSE streaming cancelled by user");
        co_return fail(std::string(kCancelled));
      }
      // The text gathered so far is not returned, though the callbacks have already received it.
      co_return fail("SSE stream error: " + chunk.error().text);
    }
    if (!*chunk) co_return parser.close(reader.now());
    const bool finished = parser.push(**chunk, reader.now());
    if (finished) co_return parser.take();
  }
}

asio::awaitable<Result<std::string>> read_whole_reply(net::HttpStream body, BodyWatch watch) {
  WatchedBody reader(std::move(body), std::move(watch));
  auto text = co_await read_all(reader);
  if (!text) {
    if (text.error().cancelled) co_return fail(std::string(kCancelled));
    co_return fail("Failed to parse AI polishing response: " + text.error().text);
  }
  const nlohmann::json reply = nlohmann::json::parse(*text, nullptr, false);
  if (reply.is_discarded()) {
    co_return fail("Failed to parse AI polishing response: " + parse_error_text(*text));
  }
  const nlohmann::json* choices = member(reply, "choices");
  const nlohmann::json* content = nullptr;
  if (choices && choices->is_array() && !choices->empty()) {
    const nlohmann::json* message = member((*choices)[0], "message");
    if (message) content = member(*message, "content");
  }
  // Only the first choice is read. Its content may be a string or a list of parts; null, missing
  // or other content ends in the error below.
  if (content && content->is_string()) co_return content->get<std::string>();
  if (content && content->is_array()) co_return text_of_parts(*content);
  co_return fail("AI polishing response format is not supported");
}

asio::awaitable<Result<std::string>> read_body_text(net::HttpStream body, BodyWatch watch) {
  WatchedBody reader(std::move(body), std::move(watch));
  auto text = co_await read_all(reader);
  if (!text) {
    if (text.error().cancelled) co_return fail(std::string(kCancelled));
    co_return fail(std::move(text.error().text));
  }
  co_return std::move(*text);
}

}  // namespace murmurpad::polish

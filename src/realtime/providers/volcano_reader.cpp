// The receive side of a Volcano Engine session: every response carries the whole text so far; the
// one flagged final ends the reader with the final text.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/providers/volcano.hpp"
#include "realtime/providers/volcano_frames.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
// Tested as a single bit, so flags 0x2 and 0x3 both mark the final response, while 0x1 is a
// preview.
constexpr std::uint8_t kFinalResponseBit = 0x2;

// Text of nothing but whitespace counts as missing, which lets extract_volcano_result_text go on
// to its next source.
bool is_usable(const std::string* text) {
  return text != nullptr && !unicode::trim(*text).empty();
}

std::string joined_texts(const nlohmann::json& elements) {
  std::string joined;
  for (const nlohmann::json& element : elements) {
    const std::string* text = string_member(element, "text");
    if (text == nullptr) continue;
    // The space depends on what has been joined so far, so a leading element with empty text adds
    // no space at the front.
    if (!joined.empty()) joined.push_back(' ');
    joined += *text;
  }
  return joined;
}

std::string hex_flags(std::uint8_t flags) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", flags);
  return hex;
}

// Reads one session to its end. run pulls messages and hands binary ones to handle_frame, which
// returns nullopt to keep reading or an outcome that ends the loop. committed_ carries the latest
// text between frames, so a session that stops without a flagged final can still deliver it.
class VolcanoReader {
 public:
  explicit VolcanoReader(RealtimeEmitter emitter) : emitter_(std::move(emitter)) {}

  asio::awaitable<ReaderOutcome> run(const net::WebSocketConnection& connection) {
    for (;;) {
      auto received = co_await connection.receive();
      if (!received) {
        co_return co_await error_end("Volcengine realtime socket error: " +
                                     received.error().message);
      }
      // A successful receive without a message means that the stream is over. The logs here and
      // below can state final_seen=false as fixed text, because a flagged final with text has
      // already returned from the loop.
      if (!*received) {
        log::warn(kVolcanoTarget,
                  "[VOLCENG RT] WebSocket stream ended without explicit close (final_seen=false, "
                  "committed_len=" + std::to_string(committed_.size()) + ")");
        co_await store_committed_as_final();
        co_return ReaderOutcome();
      }
      const net::WebSocketMessage& message = **received;
      if (message.kind == net::WebSocketMessageKind::close) {
        log::info(kVolcanoTarget,
                  "[VOLCENG RT] Server closed websocket after streaming (final_seen=false, "
                  "committed_len=" + std::to_string(committed_.size()) +
                      ", reason=" + close_form(message) + ")");
        co_await store_committed_as_final();
        co_return ReaderOutcome();
      }
      if (message.kind != net::WebSocketMessageKind::binary) continue;
      std::optional<ReaderOutcome> end = co_await handle_frame(message.data);
      if (end) co_return std::move(*end);
    }
  }

 private:
  static std::string close_form(const net::WebSocketMessage& message) {
    if (!message.close_code) return "None";
    return "code " + std::to_string(*message.close_code) + " " +
           unicode::debug_quoted(message.close_reason);
  }

  // Reports the error to the emitter before the reader's outcome carries the same text. Unlike the
  // two closing paths in run, it does not store committed_ as final.
  asio::awaitable<ReaderOutcome> error_end(std::string text) {
    co_await emit_realtime_error(emitter_, text);
    co_return fail(std::move(text));
  }

  asio::awaitable<void> store_committed_as_final() {
    // With no text received, the session ends without a final text event.
    if (committed_.empty()) co_return;
    co_await store_and_emit_realtime_text(emitter_, committed_, RealtimeTextKind::final);
  }

  asio::awaitable<std::optional<ReaderOutcome>> handle_frame(const std::string& data) {
    Result<VolcanoServerFrame> frame = parse_volcano_frame(data);
    if (!frame) co_return co_await error_end(std::move(frame.error()));
    if (const auto* error = std::get_if<VolcanoServerErrorFrame>(&*frame)) {
      co_return co_await error_end("Volcengine realtime error " + std::to_string(error->code) +
                                   ": " + error->message);
    }
    const auto& response = std::get<VolcanoServerResponse>(*frame);
    std::optional<std::string> text = extract_volcano_result_text(response.payload);
    // A response without usable text changes nothing, whatever its flags: committed_ keeps the
    // earlier text and reading goes on.
    if (!text) co_return std::nullopt;
    committed_ = std::string(unicode::trim(*text));
    if ((response.flags & kFinalResponseBit) == 0) {
      co_await store_and_emit_realtime_text(emitter_, committed_, RealtimeTextKind::preview);
      co_return std::nullopt;
    }
    // The length, not the text: what the user dictated stays out of the log.
    log::info(kVolcanoTarget, "[VOLCENG RT] ✅ Received FINAL response (flags=0x" +
                                  hex_flags(response.flags) + "): len=" +
                                  std::to_string(unicode::scalar_count(committed_)) + " chars");
    // The marker goes on a copy, so the final text stays free of it. For "hello" the emitter gets
    // the preview "hello<end>" and then the final "hello"; text that already ends in the marker
    // does not get a second one.
    std::string marked = committed_;
    if (!marked.ends_with("<end>")) marked += "<end>";
    co_await store_and_emit_realtime_text(emitter_, std::move(marked), RealtimeTextKind::preview);
    co_await store_and_emit_realtime_text(emitter_, committed_, RealtimeTextKind::final);
    co_return ReaderOutcome();
  }

  RealtimeEmitter emitter_;
  // The trimmed text of the latest usable response, replaced and not extended by each new one.
  std::string committed_;
};

}  // namespace

// Tries the sources in a fixed order and takes the first usable one: result.text, the joined
// result.utterances, the joined elements when result is an array, then the top-level text. A
// result with the text " " and the utterances "a" and "b" gives "a b". The text is returned
// untrimmed; handle_frame trims it.
std::optional<std::string> extract_volcano_result_text(std::string_view payload) {
  // The false argument turns exceptions off, so broken JSON comes back as a discarded value and is
  // treated as a response without text.
  const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto result = parsed.find("result");
  if (result != parsed.end()) {
    if (result->is_object()) {
      const std::string* text = string_member(*result, "text");
      if (is_usable(text)) return *text;
      const auto utterances = result->find("utterances");
      if (utterances != result->end() && utterances->is_array()) {
        std::string joined = joined_texts(*utterances);
        if (is_usable(&joined)) return joined;
      }
    } else if (result->is_array()) {
      std::string joined = joined_texts(*result);
      if (is_usable(&joined)) return joined;
    }
  }
  const std::string* text = string_member(parsed, "text");
  if (is_usable(text)) return *text;
  return std::nullopt;
}

// The reader and the connection live in this coroutine's frame, so the reference that run holds
// stays valid across its suspensions. The outcome is sent once, after run has ended.
asio::awaitable<void> run_volcano_reader(RealtimeEmitter emitter,
                                         net::WebSocketConnection connection,
                                         ReaderOutcomeSender outcome) {
  VolcanoReader reader(std::move(emitter));
  ReaderOutcome result = co_await reader.run(connection);
  (void)outcome.send(std::move(result));
}

}  // namespace murmurpad::realtime

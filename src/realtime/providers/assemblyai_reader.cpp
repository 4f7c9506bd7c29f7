// The receive side of an AssemblyAI session: finished turns and the turn in progress, handed on
// as one text after every transcript message and as the final text at the end.
#include <boost/asio/awaitable.hpp>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/providers/assemblyai.hpp"
#include "unicode/text.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
constexpr std::string_view kEndMarker = "<end>";

// Keeps the transcript as finished turns plus at most one turn in progress. The loop in run
// receives and parses, and handle applies a message to these two; what is then stored is the whole
// joined transcript, not the piece that just arrived.
class AssemblyAiReader {
 public:
  explicit AssemblyAiReader(RealtimeEmitter emitter) : emitter_(std::move(emitter)) {}

  asio::awaitable<ReaderOutcome> run(const net::WebSocketConnection& connection) {
    for (;;) {
      auto received = co_await connection.receive();
      // No final text is stored on a socket error; what earlier previews stored is left as it is.
      if (!received) co_return fail("AssemblyAI realtime socket error: " + received.error().message);
      // An empty result means the stream ended. The partial turn goes into the final text, as no
      // later message can finish it.
      if (!*received || (*received)->kind == net::WebSocketMessageKind::close) {
        co_await store(join_assemblyai_turns(committed_, partial_), RealtimeTextKind::final);
        co_return ReaderOutcome();
      }
      if ((*received)->kind != net::WebSocketMessageKind::text) continue;
      nlohmann::json message;
      try {
        message = nlohmann::json::parse((*received)->data);
      } catch (const nlohmann::json::exception& error) {
        // A payload that does not parse costs just that one message; the turns collected so far
        // are kept.
        log::warn(kAssemblyAiTarget,
                  std::string("Failed to parse AssemblyAI realtime payload: ") + error.what());
        continue;
      }
      if (!message.is_object() || message.empty()) continue;
      // No value means go on reading; a value, success or failure, ends the loop.
      std::optional<ReaderOutcome> end = co_await handle(message);
      if (end) co_return std::move(*end);
    }
  }

 private:
  asio::awaitable<void> store(std::string text, RealtimeTextKind kind) {
    co_await store_and_emit_realtime_text(emitter_, std::move(text), kind);
  }

  asio::awaitable<void> preview(bool with_partial) {
    const std::optional<std::string> none;
    co_await store(join_assemblyai_turns(committed_, with_partial ? partial_ : none),
                   RealtimeTextKind::preview);
  }

  asio::awaitable<std::optional<ReaderOutcome>> handle(const nlohmann::json& message) {
    const std::string* type = string_member(message, "type");
    if (type != nullptr && *type == "Begin") co_return std::nullopt;
    if (type != nullptr && *type == "Turn") {
      co_await handle_turn(message);
      co_return std::nullopt;
    }
    if (type != nullptr && *type == "Termination") {
      // The outcome returned next ends the loop, so a close that follows is not read and does not
      // store the final text a second time.
      co_await store(join_assemblyai_turns(committed_, partial_), RealtimeTextKind::final);
      co_return ReaderOutcome();
    }
    if (type != nullptr && *type == "Error") {
      const std::string* text = string_member(message, "message");
      const std::string shown = text != nullptr ? *text : "AssemblyAI streaming error";
      co_await emit_realtime_error(emitter_, shown);
      co_return fail("AssemblyAI realtime error: " + shown);
    }
    // Also reached by a message of an unknown type, which is ignored if it has no message_type.
    co_await handle_older_protocol(message);
    co_return std::nullopt;
  }

  asio::awaitable<void> handle_turn(const nlohmann::json& message) {
    const std::string* transcript = string_member(message, "transcript");
    if (transcript == nullptr || transcript->empty()) co_return;
    const bool end_of_turn = bool_member(message, "end_of_turn");
    const bool formatted = bool_member(message, "turn_is_formatted");
    // Tested before end_of_turn, so a message with both flags replaces the last turn instead of
    // adding it again. Partial "hello wor", then end_of_turn "hello world", then formatted "Hello
    // world." leaves one committed turn, "Hello world.", and no partial.
    if (formatted) {
      // The formatted text of the turn just committed takes the unformatted one's place.
      partial_.reset();
      // With nothing committed there is no last element to replace, so the formatted text starts
      // the list.
      if (committed_.empty()) {
        committed_.push_back(*transcript);
      } else {
        committed_.back() = *transcript;
      }
    } else if (end_of_turn) {
      partial_.reset();
      committed_.push_back(*transcript);
    } else {
      // Replaces the earlier partial rather than extending it: a message is taken as the whole
      // turn so far.
      partial_ = *transcript;
    }
    co_await preview(true);
  }

  asio::awaitable<void> handle_older_protocol(const nlohmann::json& message) {
    const std::string* kind = string_member(message, "message_type");
    if (kind == nullptr) co_return;
    // A "text" member of another type wins over "transcript" and counts as empty.
    const std::string text =
        string_or_empty(message, message.contains("text") ? "text" : "transcript");
    if (*kind == "PartialTranscript") {
      if (text.empty()) co_return;
      partial_ = text;
      co_await preview(true);
    } else if (*kind == "FinalTranscript") {
      if (text.empty()) co_return;
      // The finished text stands for the partial one; keeping both would show the words twice.
      partial_.reset();
      committed_.push_back(text);
      co_await preview(false);
    } else if (*kind == "SessionTerminated") {
      const std::optional<std::string> none;
      co_await store(join_assemblyai_turns(committed_, none), RealtimeTextKind::final);
    }
  }

  RealtimeEmitter emitter_;
  std::vector<std::string> committed_;
  std::optional<std::string> partial_;
};

void append_separator(std::string& text) {
  if (!text.empty() && text.back() != ' ') text.push_back(' ');
}

}  // namespace

// Writing E for the end marker, the turns " Hi there. " and "ByeE" with the partial "and" give "Hi
// there.E ByeE and": turns are trimmed, a marker already present is not doubled, and the partial
// goes in untrimmed and without one.
std::string join_assemblyai_turns(const std::vector<std::string>& committed,
                                  const std::optional<std::string>& partial) {
  std::string text;
  for (const std::string& turn : committed) {
    append_separator(text);
    text += unicode::trim(turn);
    if (!text.ends_with(kEndMarker)) text += kEndMarker;
  }
  if (partial) {
    append_separator(text);
    text += *partial;
  }
  return text;
}

asio::awaitable<void> run_assemblyai_reader(RealtimeEmitter emitter,
                                            net::WebSocketConnection connection,
                                            ReaderOutcomeSender outcome) {
  // The reader lives in this coroutine's frame and owns the emitter, so it does not depend on the
  // session's locals. The result of the send is ignored because the session may have returned and
  // stopped waiting.
  AssemblyAiReader reader(std::move(emitter));
  ReaderOutcome result = co_await reader.run(connection);
  (void)outcome.send(std::move(result));
}

}  // namespace murmurpad::realtime

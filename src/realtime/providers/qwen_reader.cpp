// The receive side of a Qwen session: transcription deltas become previews, the first completed
// transcript the final text, and service errors reach the bubble.
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/providers/qwen.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
// Every exit returns its outcome to run_qwen_reader, which keeps the sending in one place and
// makes it happen once.
asio::awaitable<ReaderOutcome> read_qwen_events(RealtimeEmitter emitter,
                                                const net::WebSocketConnection& connection) {
  std::string committed;
  for (;;) {
    auto received = co_await connection.receive();
    if (!received) co_return fail("Qwen realtime socket error: " + received.error().message);
    // The end of the stream and a close frame both count as a regular end: the final text is
    // stored and the outcome is success. A receive error, handled above, fails the session without
    // storing a final text.
    if (!*received || (*received)->kind == net::WebSocketMessageKind::close) {
      co_await store_and_emit_realtime_text(emitter, committed, RealtimeTextKind::final);
      co_return ReaderOutcome();
    }
    if ((*received)->kind != net::WebSocketMessageKind::text) continue;
    nlohmann::json event;
    // parse throws on malformed JSON; catching it inside the loop means one bad message costs a
    // warning and not the session.
    try {
      event = nlohmann::json::parse((*received)->data);
    } catch (const nlohmann::json::exception& error) {
      log::warn(kQwenTarget, std::string("Failed to parse Qwen realtime payload: ") + error.what());
      continue;
    }
    if (!event.is_object() || !event.contains("type")) continue;
    // A "type" that is not a string reads as empty text, matches no branch below, and the loop
    // goes on to the next message.
    const std::string type = string_or_empty(event, "type");
    if (type == "conversation.item.input_audio_transcription.text") {
      const std::string text = string_or_empty(event, "text");
      const std::string stash = string_or_empty(event, "stash");
      if (text.empty() && stash.empty()) continue;
      // A preview is built afresh from each event and `committed` stays as it is: text "good mor"
      // with stash "ning" shows "good morning".
      co_await store_and_emit_realtime_text(emitter, committed + text + stash,
                                            RealtimeTextKind::preview);
    } else if (type == "conversation.item.input_audio_transcription.completed") {
      const std::string transcript = string_or_empty(event, "transcript");
      // An empty transcript does not count as the completed one, so the reader keeps waiting.
      if (transcript.empty()) continue;
      // The marker becomes part of the stored text and of the logged length: "hello" turns into
      // "hello<end>", 10 characters.
      committed += transcript + "<end>";
      log::info(kQwenTarget, "[Qwen RT] Completed transcription received (len=" +
                                 std::to_string(unicode::scalar_count(committed)) + " chars)");
      co_await store_and_emit_realtime_text(emitter, committed, RealtimeTextKind::preview);
      co_await store_and_emit_realtime_text(emitter, committed, RealtimeTextKind::final);
      co_return ReaderOutcome();
    } else if (type == "conversation.item.input_audio_transcription.failed") {
      const auto error = event.find("error");
      // string_member also copes with an "error" that is no object, so the fallback text covers a
      // missing member, a wrong type and a missing message alike.
      const std::string* text =
          error != event.end() ? string_member(*error, "message") : nullptr;
      const std::string message = text != nullptr ? *text : "Qwen realtime transcription failed";
      co_await emit_realtime_error(emitter, message);
      co_return fail("Qwen realtime transcription failed: " + message);
    } else if (type == "error") {
      const std::string* text = string_member(event, "message");
      const std::string message = text != nullptr ? *text : "Unknown Qwen realtime error";
      co_await emit_realtime_error(emitter, message);
      co_return fail("Qwen realtime error: " + message);
    }
  }
}

}  // namespace

// The connection is taken by value because the task is detached: the handle lives in this
// coroutine while read_qwen_events borrows it. The result of the send is ignored, as the session
// may already have returned and dropped its receiver.
asio::awaitable<void> run_qwen_reader(RealtimeEmitter emitter, net::WebSocketConnection connection,
                                      ReaderOutcomeSender outcome) {
  ReaderOutcome result = co_await read_qwen_events(std::move(emitter), connection);
  (void)outcome.send(std::move(result));
}

}  // namespace murmurpad::realtime

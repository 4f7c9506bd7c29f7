/*
 * Streams live audio to ElevenLabs over one WebSocket and gathers the transcripts that come back.
 * The session coroutine connects, waits for the first audio, spawns a detached reader, then
 * resamples each chunk to 16 kHz and sends it in fixed frames. The reader passes its texts to the
 * emitter and reports its end through a oneshot. The two share the connection and an atomic stop
 * flag. When the audio ends, the session sends the remainder, sets the flag and only then sends
 * the commit, which lets the reader recognise the transcript that finishes the session.
 */
#include "realtime/elevenlabs_realtime.hpp"

#include <boost/asio/this_coro.hpp>

#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/providers/provider_utils.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
constexpr std::uint32_t kElevenLabsRate = 16000;
constexpr std::size_t kRawTextCharacters = 400;

// The first 400 characters, for log lines and messages.
std::string raw_text_of(std::string_view data) {
  return unicode::from_utf8_lossy(first_characters(data, kRawTextCharacters));
}

std::string message_type(const nlohmann::json& message) {
  if (!message.is_object()) return {};
  // The first key present decides, even when its value is not a string: {"message_type": 5,
  // "type": "error"} gives an empty type, not "error".
  for (const char* key : {"message_type", "type", "event"}) {
    const auto found = message.find(key);
    if (found == message.end()) continue;
    return found->is_string() ? found->get<std::string>() : std::string();
  }
  return {};
}

bool is_transcript_type(std::string_view type) {
  // A message without a type counts as a transcript; handle_transcript then drops it unless it
  // carries a text.
  return type.empty() || type == "partial_transcript" || type == "committed_transcript" ||
         type == "committed_transcript_with_timestamps";
}

bool is_committed_type(std::string_view type) {
  return type == "committed_transcript" || type == "committed_transcript_with_timestamps";
}

// What the reader has gathered: the committed segments, each followed by "<end>", and the
// latest preview.
struct ReaderTexts {
  std::string committed;
  std::string preview;

  // Once a segment is committed, preview text beyond it is left out: committed "Hi<end>" with
  // preview "Hi<end>the" gives "Hi<end>". The preview counts only when nothing was committed.
  std::string final_text() const {
    return unicode::trim(committed).empty() ? preview : committed;
  }
};

// Reads one connection until a message or the socket ends the session. The gathered texts belong
// to the reader alone and need no lock; the stop flag is what the session changes from outside,
// and it decides whether an ending was expected.
class ElevenLabsReader {
 public:
  ElevenLabsReader(RealtimeEmitter emitter, std::shared_ptr<std::atomic<bool>> stop)
      : emitter_(std::move(emitter)), stop_(std::move(stop)) {}

  asio::awaitable<Result<>> run(net::WebSocketConnection connection) {
    for (;;) {
      auto received = co_await connection.receive();
      if (!received) {
        const std::string error = received.error().message;
        // After the stop the session is already waiting for the outcome, so the error is not shown
        // from here; it still travels back in the result.
        if (!stopped()) {
          co_await emit_realtime_error(emitter_, error);
          co_await mark_final_and_notify(emitter_);
        }
        co_return fail("ElevenLabs realtime socket error: " + error);
      }
      // A receive that succeeds without a message is an orderly end: what was gathered becomes the
      // final text and the result is a success.
      if (!*received) {
        co_await store_final();
        co_return Result<>();
      }
      const net::WebSocketMessage& message = **received;
      // The gathered text is stored as final before the flag is looked at, so a close at any
      // moment keeps it. After the stop a close is expected; before it, the recording is still
      // running and the close is a failure.
      if (message.kind == net::WebSocketMessageKind::close) {
        co_await store_final();
        if (stopped()) co_return Result<>();
        co_await mark_final_and_notify(emitter_);
        co_return fail("ElevenLabs realtime socket closed unexpectedly");
      }
      if (message.kind != net::WebSocketMessageKind::text) continue;
      std::optional<Result<>> end = co_await handle_text(message.data);
      if (end) co_return std::move(*end);
    }
  }

 private:
  bool stopped() const { return stop_->load(std::memory_order_seq_cst); }

  asio::awaitable<void> store_final() {
    co_await store_and_emit_realtime_text(emitter_, texts_.final_text(), RealtimeTextKind::final);
  }

  // Returns nothing to keep reading, or a result that ends the reader. A payload that is not JSON
  // is logged and skipped, so one bad message does not end the session.
  asio::awaitable<std::optional<Result<>>> handle_text(const std::string& data) {
    const std::string raw = raw_text_of(data);
    nlohmann::json message;
    try {
      message = nlohmann::json::parse(data);
    } catch (const nlohmann::json::exception& error) {
      log::warn(kElevenLabsTarget, std::string("Failed to parse ElevenLabs realtime payload: ") +
                                       error.what() + "; raw='" + raw + "'");
      co_return std::nullopt;
    }
    const std::string type = message_type(message);
    if (is_transcript_type(type)) co_return co_await handle_transcript(message, type);
    // A warning is shown like an error, but reading goes on.
    if (type == "warning") {
      std::string text = extract_elevenlabs_error_message(message, raw);
      log::warn(kElevenLabsTarget, "ElevenLabs realtime warning: " + text + " | raw='" + raw + "'");
      co_await emit_realtime_error(emitter_, std::move(text));
      co_return std::nullopt;
    }
    if (type == "error" || type == "input_error" || type == "transcriber_error") {
      std::string text = extract_elevenlabs_error_message(message, raw);
      log::warn(kElevenLabsTarget, "ElevenLabs realtime error event='" + type + "' message='" +
                                       text + "' raw='" + raw + "'");
      co_await emit_realtime_error(emitter_, text);
      // Before the stop, the listeners must be told that no more text will come; after it, the
      // session is already finishing.
      if (!stopped()) co_await mark_final_and_notify(emitter_);
      co_return fail("ElevenLabs realtime error: " + text);
    }
    if (type == "auth_error") {
      co_await emit_realtime_error(emitter_,
                                   "ElevenLabs authentication failed. Payload='" + raw + "'");
      co_return fail("ElevenLabs realtime authentication error");
    }
    if (type == "quota_exceeded") {
      co_await emit_realtime_error(emitter_, "ElevenLabs quota exceeded. Payload='" + raw + "'");
      co_return fail("ElevenLabs realtime quota exceeded");
    }
    if (type == "session_end" || type == "session_ended" || type == "session_closed") {
      co_await store_final();
      if (!stopped()) co_await mark_final_and_notify(emitter_);
      co_return Result<>();
    }
    // Types not named above are ignored, so an additional kind of message does not end the
    // session.
    co_return std::nullopt;
  }

  asio::awaitable<std::optional<Result<>>> handle_transcript(const nlohmann::json& message,
                                                             const std::string& type) {
    bool is_final = is_committed_type(type);
    const auto flag = message.is_object() ? message.find("is_final") : message.end();
    // A boolean is_final overrules the type: a partial_transcript with is_final true is committed,
    // and a committed_transcript with false is only a preview. The object test is repeated because
    // the iterator of a non-object must not be dereferenced.
    if (message.is_object() && flag != message.end() && flag->is_boolean()) {
      is_final = flag->get<bool>();
    }
    const std::string* text = string_member(message, "text");
    if (text == nullptr || text->empty()) co_return std::nullopt;
    if (!is_final) {
      // Each partial replaces the one before it instead of being added: after "Hi<end>", the
      // partials "the" and "the cat" give "Hi<end>the" and then "Hi<end>the cat".
      texts_.preview = texts_.committed + *text;
      co_await store_and_emit_realtime_text(emitter_, texts_.preview, RealtimeTextKind::preview);
      co_return std::nullopt;
    }
    texts_.committed += *text + "<end>";
    // Resetting the preview drops the partial wording that this segment has replaced.
    texts_.preview = texts_.committed;
    // The first non-empty committed text seen after the stop is taken as the last one and ends the
    // reader. Before the stop the same text is only a milestone, and reading goes on.
    if (stopped()) {
      co_await store_and_emit_realtime_text(emitter_, texts_.committed, RealtimeTextKind::final);
      co_return Result<>();
    }
    co_await store_and_emit_realtime_text(emitter_, texts_.committed, RealtimeTextKind::committed);
    co_return std::nullopt;
  }

  RealtimeEmitter emitter_;
  std::shared_ptr<std::atomic<bool>> stop_;
  ReaderTexts texts_;
};

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The unsigned byte matters for the table lookup: where char is signed, a byte such as 0xC3
    // would be negative and so would its shifted index. As it is, 0xC3 gives "%C3" and a space
    // gives "%20".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string elevenlabs_realtime_url(std::string_view base_url, std::string_view model,
                                    std::string_view language) {
  // With commit_strategy=manual the client decides when a segment ends, which is why the session
  // must send a commit after the last audio. The rate here must agree with kElevenLabsRate, to
  // which all audio is resampled.
  std::string url = net::to_websocket_url(base_url) + "/v1/speech-to-text/realtime?model_id=" +
                    percent_encode(model) +
                    "&encoding=pcm_16000&sample_rate=16000&commit_strategy=manual"
                    "&audio_format=pcm_16000";
  const std::string normalised = normalize_realtime_language(language);
  // "zh_tw" adds "&language_code=zh-TW"; "auto" adds nothing.
  if (normalised != "auto") url += "&language_code=" + percent_encode(normalised);
  return url;
}

std::string elevenlabs_audio_message(std::span<const float> samples) {
  std::string audio = f32_to_pcm16_base64(samples);
  // An empty text tells send_elevenlabs_audio_chunk that there is nothing to send, which it treats
  // as success.
  if (audio.empty()) return {};
  const nlohmann::json message = {{"audio_base_64", std::move(audio)},
                                  {"message_type", "input_audio_chunk"},
                                  {"sample_rate", kElevenLabsRate}};
  return message.dump();
}

std::string elevenlabs_commit_message() {
  // The commit travels as an ordinary audio message, so it carries one frame of zeros: 640
  // samples, 1280 bytes before Base64.
  const std::vector<float> silence(kElevenLabsFrameSamples, 0.0F);
  const nlohmann::json message = {{"audio_base_64", f32_to_pcm16_base64(silence)},
                                  {"commit", true},
                                  {"message_type", "input_audio_chunk"},
                                  {"sample_rate", kElevenLabsRate}};
  return message.dump();
}

// Takes the most specific text available: the top-level message, then the message or code inside
// an error object, then error_message. {"error": {"code": "x"}} gives "ElevenLabs realtime error
// (x)". The raw payload is quoted only when none of these is found, so the result is never a bare
// failure without a clue.
std::string extract_elevenlabs_error_message(const nlohmann::json& message, std::string_view raw) {
  if (const std::string* text = string_member(message, "message")) return *text;
  if (message.is_object()) {
    const auto error = message.find("error");
    if (error != message.end() && error->is_object()) {
      if (const std::string* text = string_member(*error, "message")) return *text;
      if (const std::string* code = string_member(*error, "code")) {
        return "ElevenLabs realtime error (" + *code + ")";
      }
    }
  }
  if (const std::string* text = string_member(message, "error_message")) return *text;
  return "Unknown ElevenLabs realtime error (raw='" + std::string(raw) + "')";
}

asio::awaitable<Result<>> send_elevenlabs_audio_chunk(net::WebSocketConnection connection,
                                                      sessions::AudioChunk chunk) {
  std::string message = elevenlabs_audio_message(chunk.samples.view());
  if (message.empty()) co_return Result<>();
  auto sent = co_await connection.send_text(std::move(message));
  if (!sent) {
    co_return fail("Failed to send ElevenLabs realtime audio chunk: " + sent.error().message);
  }
  co_return Result<>();
}

// The caller owns the buffer and must keep it alive and untouched until this coroutine finishes,
// because the frames are cut from it between sends.
asio::awaitable<Result<>> run_elevenlabs_audio_sender(std::vector<float>& pending,
                                                      net::WebSocketConnection connection,
                                                      sessions::AudioChunk chunk) {
  const std::span<const float> samples = chunk.samples.view();
  if (samples.empty()) co_return Result<>();
  pending.insert(pending.end(), samples.begin(), samples.end());
  std::size_t sent_samples = 0;
  Result<> outcome;
  // With 500 samples waiting and 900 new ones, the 1400 give two frames; 1280 are sent and 120
  // wait for the next chunk.
  while (pending.size() - sent_samples >= kElevenLabsFrameSamples) {
    sessions::AudioChunk frame = sessions::new_audio_chunk(
        std::span<const float>(pending).subspan(sent_samples, kElevenLabsFrameSamples),
        kElevenLabsRate);
    outcome = co_await send_elevenlabs_audio_chunk(connection, std::move(frame));
    if (!outcome) break;
    sent_samples += kElevenLabsFrameSamples;
  }
  // Erasing once after the loop avoids shifting the buffer for every frame. After a failed send
  // only the frames that went out are removed.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(sent_samples));
  co_return outcome;
}

// Everything is taken by value because the coroutine runs detached and can outlive the session
// that started it. For the same reason the result of the send is ignored: the session may have
// stopped waiting.
asio::awaitable<void> run_elevenlabs_reader(RealtimeEmitter emitter,
                                            net::WebSocketConnection connection,
                                            std::shared_ptr<std::atomic<bool>> stop,
                                            runtime::OneshotSender<Result<>> outcome) {
  ElevenLabsReader reader(std::move(emitter), std::move(stop));
  Result<> result = co_await reader.run(std::move(connection));
  (void)outcome.send(std::move(result));
}

asio::awaitable<Result<>> run_elevenlabs_realtime_session(RealtimeSessionConfig config,
                                                          RealtimeEmitter emitter,
                                                          RealtimeAudioReceiver audio) {
  const std::string* key = providers::api_key_of(config.credentials);
  if (key == nullptr) co_return fail("ElevenLabs realtime streaming requires API key credentials");
  const std::string api_key = *key;
  const std::string url = elevenlabs_realtime_url(
      net::provider_base_url(net::ProviderHost::elevenlabs), config.model, config.language);
  // URL and key are checked before connecting, so a bad setting gives a clear message instead of a
  // connection error. The key's text is left out of its message.
  if (!net::parse_url(url)) {
    co_return fail("Failed to build ElevenLabs realtime request: invalid URL " +
                   net::url_for_messages(url));
  }
  if (!is_header_value(api_key)) {
    co_return fail("Failed to set ElevenLabs xi-api-key header: invalid HTTP header value");
  }
  net::HttpHeaders headers;
  headers.set("xi-api-key", api_key);
  Result<net::WebSocketConnection> connected =
      co_await connect_realtime_websocket("ElevenLabs", url, std::move(headers), emitter.clock);
  if (!connected) co_return fail(std::move(connected.error()));
  const net::WebSocketConnection connection = std::move(*connected);
  std::vector<float> pending;

  std::optional<sessions::AudioChunk> chunk = co_await next_nonempty_audio_chunk(audio);
  // A recording that ends without any audio is a success: the socket is closed and no reader is
  // started.
  if (!chunk) {
    (void)co_await connection.close();
    co_return Result<>();
  }
  // Shared ownership, because the detached reader may still look at the flag after this coroutine
  // has returned.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [outcome_sender, outcome] = runtime::oneshot<Result<>>();
  // The reader starts before the first send, so replies are received while audio is still going
  // out.
  runtime::spawn_detached(
      co_await asio::this_coro::executor,
      run_elevenlabs_reader(emitter, connection, stop, std::move(outcome_sender)));
  // A failure of the first chunk is not shown in the bubble; later ones are.
  Result<> first = co_await run_elevenlabs_audio_sender(
      pending, connection, sessions::resample_audio_chunk(*chunk, kElevenLabsRate));
  if (!first) co_return first;
  for (;;) {
    chunk = co_await next_nonempty_audio_chunk(audio);
    if (!chunk) break;
    Result<> sent = co_await run_elevenlabs_audio_sender(
        pending, connection, sessions::resample_audio_chunk(*chunk, kElevenLabsRate));
    if (!sent) {
      co_await emit_realtime_error(emitter, sent.error());
      co_return sent;
    }
  }
  // Fewer than 640 samples are left here, since full frames went out in the loop; they are sent as
  // one shorter message.
  if (!pending.empty()) {
    sessions::AudioChunk rest = sessions::new_audio_chunk(pending, kElevenLabsRate);
    pending.clear();
    Result<> sent = co_await send_elevenlabs_audio_chunk(connection, std::move(rest));
    // A failure is shown but does not return, so the commit is still tried for the audio that
    // already went out.
    if (!sent) co_await emit_realtime_error(emitter, sent.error());
  }
  // The flag must be set before the commit is sent. The reply can reach the reader at once, and
  // with the flag still false it would be stored as an ordinary segment and the reader would go on
  // waiting.
  stop->store(true, std::memory_order_seq_cst);
  auto committed = co_await connection.send_text(elevenlabs_commit_message());
  if (!committed) {
    co_await emit_realtime_error(emitter,
                                 "Failed to send commit message: " + committed.error().message);
  }
  // The wait is bounded, so a service that never answers the commit cannot hold up the end of the
  // recording. The socket is closed next, before the outcome is judged, so that timeout, failure
  // and success all pass through the close.
  auto reported = co_await runtime::with_timeout(*emitter.clock, kElevenLabsFinalWait, outcome.recv());
  auto closed = co_await connection.close();
  if (!closed) {
    co_await emit_realtime_error(emitter,
                                 "ElevenLabs realtime socket close error: " + closed.error().message);
  }
  // No value means the time ran out. That counts as success, because the reader has already stored
  // each text as it arrived.
  if (!reported) {
    log::warn(kElevenLabsTarget,
              "[ElevenLabs][WS] Timeout waiting for final transcript after stop; returning latest "
              "preview.");
    co_return Result<>();
  }
  // The inner layer is empty when the reader went away without reporting; otherwise it holds the
  // reader's own result, success or failure, which becomes the session's.
  if (!*reported) co_return fail("ElevenLabs realtime transcript task cancelled");
  co_return std::move(**reported);
}

}  // namespace murmurpad::realtime

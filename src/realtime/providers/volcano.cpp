/*
 * Runs one Volcano Engine transcription over a WebSocket in strict phases. It connects with the
 * request headers, sends the initialisation frame, and reads the service's first message itself to
 * learn whether it was accepted. Only then does the detached reader take over receiving, while the
 * session sends audio frames from a pending byte buffer. One sequence counter runs through the
 * initialisation and audio frames, so they must go out in order. After the last frame the session
 * waits a limited time for the reader's outcome.
 */
#include "realtime/providers/volcano.hpp"

#include <boost/asio/this_coro.hpp>

#include "audio/recorded_audio.hpp"
#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "realtime/providers/volcano_frames.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;

// The space reserved up front for pending audio bytes, not a limit: the string still grows when a
// chunk needs more.
constexpr std::size_t kPendingCapacity = 6400;
// With an empty target and an empty warning, reader_result returns the timeout error without
// logging anything.
constexpr ReaderEndTexts kVolcanoReaderEnds{
    "Volcengine realtime receiver task cancelled",
    "Volcengine realtime transcription timed out waiting for final result",
    {},
    {}};

void info(const std::string& text) {
  log::info(kVolcanoTarget, "[VOLCENG RT] " + text);
}
void error(const std::string& text) {
  log::error(kVolcanoTarget, "[VOLCENG RT] " + text);
}

// Written for a close frame that answers the initialisation, where the service may give little or
// no reason of its own.
void log_possible_causes() {
  error("Possible causes:");
  error("  - Initialization payload format incorrect");
  error("  - Missing required fields in request");
  error("  - Invalid audio parameters");
  error("  - Credentials valid but lacking specific permissions");
}

// The failure that the service's first message (or its absence) means; nullopt when it is ready.
std::optional<std::string> judge_ready_message(
    const runtime::Timed<net::WebSocketResult<std::optional<net::WebSocketMessage>>>& first) {
  // `first` wraps three layers, and each test makes the next dereference valid: no value is a
  // timeout, then a socket error, then the end of the stream, and ***first is the message. The
  // order of these checks must stay.
  if (!first) {
    std::string text = "Timeout waiting for server ready signal (" +
                       std::to_string(kVolcanoReadyLimit.count()) + "s)";
    error(text);
    error("Server did not respond after initialization frame");
    return text;
  }
  if (!*first) {
    std::string text = "WebSocket error while waiting for server ready: " + first->error().message;
    error(text);
    return text;
  }
  if (!**first) {
    std::string text = "Server closed connection before sending ready signal";
    error(text);
    return text;
  }
  const net::WebSocketMessage& message = ***first;
  if (message.kind == net::WebSocketMessageKind::close) {
    // The reason is shown only together with a code; a close frame without a code gets the plain
    // sentence.
    std::string text =
        message.close_code
            ? "Server closed connection immediately after init: code=" +
                  std::to_string(*message.close_code) + ", reason='" + message.close_reason + "'"
            : std::string("Server closed connection immediately after initialization");
    error(text);
    log_possible_causes();
    return text;
  }
  // A text or other non-binary message counts as ready, and its content is not looked at.
  if (message.kind != net::WebSocketMessageKind::binary) return std::nullopt;
  Result<VolcanoServerFrame> frame = parse_volcano_frame(message.data);
  // A frame that cannot be parsed does not stop the session either; only a well-formed error frame
  // does.
  if (!frame) {
    log::warn(kVolcanoTarget,
              "[VOLCENG RT] Could not parse server response, but proceeding: " + frame.error());
    return std::nullopt;
  }
  if (const auto* refused = std::get_if<VolcanoServerErrorFrame>(&*frame)) {
    std::string text = "Server rejected initialization with error " +
                       std::to_string(refused->code) + ": " + refused->message;
    error(text);
    return text;
  }
  // Whatever else the frame holds is dropped here, because the reader starts later and never sees
  // this first message.
  info("Server accepted initialization (received response frame)");
  return std::nullopt;
}

// Opens the connection, logging the exchange and explaining a refusal in the bubble.
asio::awaitable<Result<net::WebSocketConnection>> connect_volcano(
    const RealtimeEmitter& emitter, const VolcanoConnection& connection, net::HttpHeaders headers) {
  log_volcano_request(connection, headers);
  net::WebSocketOptions options;
  options.clock = emitter.clock;
  auto connected =
      co_await net::WebSocketConnection::connect(connection.url, std::move(headers), options);
  if (connected) {
    log_volcano_response(connected->handshake_response());
    info("✅ WebSocket connection established successfully");
    co_return std::move(*connected);
  }
  // This reference points into `connected`, a local of the coroutine, so it stays valid across the
  // awaited reports below.
  const net::WebSocketError& failure = connected.error();
  // A response means the server answered the upgrade over HTTP, so its status can be explained and
  // the report supplies the error text. Without one, only the failure message is left to go by.
  if (failure.response) {
    log_volcano_response(*failure.response);
    co_return fail(
        co_await report_volcano_handshake_status(emitter, connection, failure.response->status));
  }
  co_await report_volcano_connect_error(emitter, connection, failure);
  co_return fail("Failed to connect Volcengine realtime websocket: " + failure.message);
}

asio::awaitable<Result<>> send_init_frame(const net::WebSocketConnection& connection,
                                          const RealtimeSessionConfig& config,
                                          const std::string& app_id, std::int32_t& sequence) {
  Result<std::string> request = build_volcano_init_request(config, app_id);
  if (!request) co_return fail(std::move(request.error()));
  // Compression comes before framing because the frame carries the compressed bytes; the log line
  // below gives both sizes.
  Result<std::string> compressed = gzip_compress_payload(*request);
  if (!compressed) co_return fail(std::move(compressed.error()));
  // The initialisation frame carries number 1, and the caller's counter is left at 2 for the first
  // audio frame. It is already 2 when the send is awaited, but a failed send ends the session
  // anyway.
  sequence = 1;
  std::string frame = build_volcano_frame(kVolcanoFullClientRequest, kVolcanoFlagSequence,
                                          kVolcanoSerializationJson, sequence, *compressed);
  sequence = 2;
  info("Sending initialization frame (payload_len=" + std::to_string(request->size()) +
       " bytes, compressed=" + std::to_string(compressed->size()) + ")");
  auto sent = co_await connection.send_binary(std::move(frame));
  if (!sent) {
    std::string text = "Failed to send Volcengine realtime config: " + sent.error().message;
    error(text);
    co_return fail(std::move(text));
  }
  info("Initialization frame sent successfully");
  info("Waiting for server ready confirmation...");
  co_return Result<>();
}

asio::awaitable<Result<>> await_final_result(const net::WebSocketConnection& connection,
                                             runtime::Clock& clock,
                                             ReaderOutcomeReceiver& outcome) {
  ReaderWait wait = co_await wait_for_reader(clock, kVolcanoFinishLimit, outcome);
  // Dropped without a closing handshake when the service has gone quiet.
  if (wait.end == ReaderWait::End::timed_out)
    co_return reader_result(std::move(wait), kVolcanoReaderEnds);
  // Tested before `wait` is moved into reader_result. A failure from the reader skips this line
  // and is returned through the result instead.
  if (wait.end == ReaderWait::End::outcome && wait.outcome)
    info("Receiver task completed normally");
  Result<> result = reader_result(std::move(wait), kVolcanoReaderEnds);
  info("Closing websocket after receiver completion");
  (void)co_await connection.close();
  // Taken before the close, so the way the socket shuts down has no effect on what the session
  // reports.
  co_return result;
}

}  // namespace

asio::awaitable<Result<>> run_volcano_realtime_session(RealtimeSessionConfig config,
                                                       RealtimeEmitter emitter,
                                                       RealtimeAudioReceiver audio) {
  const auto* credentials = std::get_if<providers::AppIdAndTokenCredentials>(&config.credentials);
  if (credentials == nullptr) {
    co_return fail("Volcengine realtime streaming requires VolcanoEngine credentials");
  }
  const std::string app_id = credentials->app_id;
  const std::string access_token = credentials->token;
  info("Starting realtime session for provider='" + config.provider_id + "' model='" +
       config.model + "'");
  // A new UUID is made for every session. The same structure feeds the headers, the log lines and
  // the bubble reports, so they all speak of one connection.
  VolcanoConnection connection{volcano_ws_url(), volcano_resource_id(config.model),
                               audio::uuid_text(audio::new_uuid_v4())};
  log::info(kVolcanoTarget, "🌋 [VOLCENG RT] WebSocket Request: model='" + config.model +
                                "' ws_url='" + url_for_log(connection.url) + "' resource_id='" +
                                connection.resource_id + "' app_id='" +
                                masked_volcano_app_id(app_id) + "' connect_id='" +
                                connection.connect_id + "'");
  // Headers that cannot be built end the session before a connection is opened.
  Result<net::HttpHeaders> headers = volcano_request_headers(app_id, access_token, connection);
  if (!headers) co_return fail(std::move(headers.error()));

  Result<net::WebSocketConnection> connected =
      co_await connect_volcano(emitter, connection, std::move(*headers));
  if (!connected) co_return fail(std::move(connected.error()));
  const net::WebSocketConnection socket = std::move(*connected);

  // Shared by reference with send_init_frame, which sets it to 1 for its own frame and leaves 2
  // behind.
  std::int32_t sequence = 1;
  Result<> initialised = co_await send_init_frame(socket, config, app_id, sequence);
  if (!initialised) co_return initialised;
  // This receive must finish before the reader is spawned, or two receives would compete for the
  // same message. The five seconds cover only this answer, not the connecting or the sending of
  // the initialisation frame.
  auto first = co_await runtime::with_timeout(*emitter.clock, kVolcanoReadyLimit, socket.receive());
  if (std::optional<std::string> refused = judge_ready_message(first)) {
    error("❌ Server rejected initialization: " + *refused);
    co_return fail(std::move(*refused));
  }
  info("✅ Server ready confirmed, proceeding with audio streaming");

  auto [outcome_sender, outcome] = runtime::oneshot<ReaderOutcome>();
  runtime::spawn_detached(co_await asio::this_coro::executor,
                          run_volcano_reader(emitter, socket, std::move(outcome_sender)));
  // The first chunk is handled outside the loop because its failure is treated differently: it is
  // only returned, whereas a failure on a later chunk is also shown in the bubble.
  std::optional<sessions::AudioChunk> chunk = co_await next_nonempty_audio_chunk(audio);
  // The audio ended before it began, so no final frame is sent and the session ends as a success.
  if (!chunk) {
    (void)co_await socket.close();
    co_return Result<>();
  }
  // Carries audio from one chunk to the next: append adds the encoded samples, flush sends frames
  // from the buffer, and what is left over goes out with the final frame.
  std::string pending;
  pending.reserve(kPendingCapacity);
  append_volcano_audio_chunk(*chunk, pending);
  Result<> flushed = co_await flush_volcano_audio_frames(socket, pending, sequence);
  if (!flushed) co_return flushed;
  for (;;) {
    chunk = co_await next_nonempty_audio_chunk(audio);
    if (!chunk) break;
    append_volcano_audio_chunk(*chunk, pending);
    flushed = co_await flush_volcano_audio_frames(socket, pending, sequence);
    if (!flushed) {
      co_await emit_realtime_error(emitter, flushed.error());
      co_return flushed;
    }
  }
  // Logged before the send, which moves the buffer away.
  info("Sending final audio frame: " + std::to_string(pending.size()) +
       " bytes pending, sequence_id=" + std::to_string(sequence));
  // Sent even when nothing is pending, because this frame's final flag is what tells the service
  // that the audio is over.
  Result<> last = co_await send_volcano_audio_frame(socket, std::move(pending), sequence, true);
  if (!last) co_return last;
  info("✅ Final audio frame sent with FLAG_FINAL_PACKET (0x03)");
  // The reader's outcome is looked at here for the first time; the loop above notices trouble only
  // when a send fails.
  co_return co_await await_final_result(socket, *emitter.clock, outcome);
}

}  // namespace murmurpad::realtime

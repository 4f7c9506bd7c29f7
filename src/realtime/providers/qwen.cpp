/*
 * Runs one Qwen transcription over a WebSocket, from the credentials to the final result.
 * Credentials, URL and key are checked before the connection is opened. The session then starts
 * the reader as a detached task and sends session.update, one append event per audio chunk, and a
 * commit when the audio ends. Session and reader use the same connection at the same time, one
 * sending and the other receiving. The reader's result comes back through a oneshot channel, which
 * the session looks at only after the commit.
 */
#include "realtime/providers/qwen.hpp"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/log_targets.hpp"
#include "runtime/task.hpp"
#include "unicode/text.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
constexpr std::uint32_t kQwenRate = 16000;
// The order follows ReaderEndTexts: cancelled text, timeout text, log target, and the warning that
// reader_result writes on a timeout.
constexpr ReaderEndTexts kQwenReaderEnds{
    "Qwen realtime transcript task cancelled",
    "Qwen realtime transcription timed out after audio commit", kQwenTarget,
    "[Qwen RT] Soft timeout after audio commit; falling back to batch pipeline"};

struct QwenAccess {
  std::string api_key;
  std::string base_url;
};

// A bare key is paired with the international host, while a key with its own base URL keeps that
// URL. Every other credential kind gives nullopt, which the session reports as an error before it
// connects.
std::optional<QwenAccess> qwen_access(const providers::ProviderCredentials& credentials) {
  if (const auto* key = std::get_if<providers::ApiKeyCredentials>(&credentials)) {
    return QwenAccess{key->api_key, net::provider_base_url(net::ProviderHost::qwen_international)};
  }
  if (const auto* with_base = std::get_if<providers::ApiKeyWithBaseUrlCredentials>(&credentials)) {
    return QwenAccess{with_base->api_key, with_base->base_url};
  }
  return std::nullopt;
}

std::string qwen_commit(const runtime::Clock& clock) {
  return nlohmann::json{{"event_id", qwen_event_id(clock)}, {"type", "input_audio_buffer.commit"}}
      .dump();
}

}  // namespace

Result<std::string> build_qwen_realtime_url(std::string_view base_url, std::string_view model) {
  std::string_view base = unicode::trim(base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  // Tested after the trimming, so a base made up of spaces or slashes is refused as well.
  if (base.empty()) return fail("Empty Qwen base URL for realtime websocket");
  std::string url;
  if (base.starts_with("https://")) {
    url = "wss://" + std::string(base.substr(8));
  } else if (base.starts_with("http://")) {
    url = "ws://" + std::string(base.substr(7));
  } else if (base.starts_with("ws://") || base.starts_with("wss://")) {
    url = std::string(base);
  } else {
    // A base without one of the four schemes is taken as a bare host and gets the encrypted one.
    url = "wss://" + std::string(base);
  }
  return url + "/api-ws/v1/realtime?model=" + std::string(model);
}

std::string qwen_session_update(std::string_view language) {
  nlohmann::json session = {{"input_audio_format", "pcm"},
                            {"modalities", nlohmann::json::array({"text"})},
                            {"sample_rate", kQwenRate},
                            {"turn_detection", {{"type", "none"}}}};
  const std::string_view trimmed = unicode::trim(language);
  // A blank setting or "auto" in any letter case leaves the transcription member out, so the event
  // names no language at all.
  if (!trimmed.empty() && !unicode::ascii_iequals(trimmed, "auto")) {
    session["input_audio_transcription"] = {{"language", std::string(trimmed)}};
  }
  return nlohmann::json{{"event_id", "event_session_update"},
                        {"session", std::move(session)},
                        {"type", "session.update"}}
      .dump();
}

std::string qwen_event_id(const runtime::Clock& clock) {
  const auto since_epoch = clock.system_now().time_since_epoch();
  return "event_" +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

asio::awaitable<Result<>> send_qwen_audio_chunk(net::WebSocketConnection connection,
                                                std::span<const float> samples,
                                                runtime::Clock& clock) {
  std::string audio = f32_to_pcm16_base64(samples);
  if (audio.empty()) co_return Result<>();
  const nlohmann::json event = {{"audio", std::move(audio)},
                                {"event_id", qwen_event_id(clock)},
                                {"type", "input_audio_buffer.append"}};
  auto sent = co_await connection.send_text(event.dump());
  if (!sent) co_return fail("Failed to send Qwen realtime audio chunk: " + sent.error().message);
  co_return Result<>();
}

asio::awaitable<Result<>> run_qwen_realtime_session(RealtimeSessionConfig config,
                                                    RealtimeEmitter emitter,
                                                    RealtimeAudioReceiver audio) {
  std::optional<QwenAccess> access = qwen_access(config.credentials);
  if (!access) co_return fail("Qwen realtime streaming requires Qwen credentials");
  log::info(kQwenTarget, "[Qwen RT] Starting realtime session for model '" + config.model +
                             "' with base_url='" + url_for_log(access->base_url) + "'");
  Result<std::string> url = build_qwen_realtime_url(access->base_url, config.model);
  if (!url) co_return fail(std::move(url.error()));
  // The builder only joins text; parsing its result stops a malformed base here, before a
  // connection is tried.
  const std::optional<net::UrlParts> parts = net::parse_url(*url);
  if (!parts || (parts->scheme != "ws" && parts->scheme != "wss")) {
    co_return fail("Failed to build Qwen realtime request: invalid WebSocket URL " +
                   url_for_log(*url));
  }
  // A line break or other control character in the key would break the header line it is placed
  // in.
  if (!is_header_value(access->api_key)) {
    co_return fail("Failed to set Qwen realtime Authorization header: " +
                   std::string(kInvalidHeaderValue));
  }
  net::HttpHeaders headers;
  headers.set("Authorization", "Bearer " + access->api_key);
  headers.set("OpenAI-Beta", "realtime=v1");
  Result<net::WebSocketConnection> connected =
      co_await connect_realtime_websocket("Qwen", *url, std::move(headers), emitter.clock);
  if (!connected) co_return fail(std::move(connected.error()));
  const net::WebSocketConnection connection = std::move(*connected);

  auto [outcome_sender, outcome] = runtime::oneshot<ReaderOutcome>();
  // The reader runs before session.update goes out, so answers to it are already being received.
  // Nothing joins the detached task; it holds its own emitter and connection handle, and reports
  // through the sender alone.
  runtime::spawn_detached(co_await asio::this_coro::executor,
                          run_qwen_reader(emitter, connection, std::move(outcome_sender)));
  auto updated = co_await connection.send_text(qwen_session_update(config.language));
  if (!updated) {
    co_return fail("Failed to send Qwen realtime session.update event: Failed to send Qwen "
                   "session.update event: " +
                   updated.error().message);
  }
  // Set after the first successful send. It decides whether a later send failure is also shown to
  // the user, and whether there is audio to commit.
  bool sent_any = false;
  for (;;) {
    std::optional<sessions::AudioChunk> chunk = co_await next_nonempty_audio_chunk(audio);
    if (!chunk) break;
    // Kept in a named local because the send below works on a view of these samples across its
    // suspension.
    const sessions::AudioChunk resampled = sessions::resample_audio_chunk(*chunk, kQwenRate);
    Result<> sent = co_await send_qwen_audio_chunk(connection, resampled.samples.view(),
                                                   *emitter.clock);
    if (!sent) {
      // A stream that fails at once is reported by the caller; later failures end a dictation
      // the user has seen running.
      if (sent_any) co_await emit_realtime_error(emitter, sent.error());
      co_return sent;
    }
    sent_any = true;
  }
  // The audio ended without a single chunk, so there is nothing to commit or wait for. The session
  // counts as a success and the reader's outcome is not looked at.
  if (!sent_any) {
    (void)co_await connection.close();
    co_return Result<>();
  }
  log::info(kQwenTarget, "[Qwen RT] Sending input_audio_buffer.commit");
  auto committed = co_await connection.send_text(qwen_commit(*emitter.clock));
  if (!committed) {
    std::string text = "Failed to send Qwen realtime audio commit: " + committed.error().message;
    co_await emit_realtime_error(emitter, text);
    co_return fail(std::move(text));
  }
  // The ten seconds start here, after the commit, so the length of the dictation does not count.
  // The send loop does not check the reader, so a failure the reader reported while audio was
  // streaming is first seen at this point.
  ReaderWait wait = co_await wait_for_reader(*emitter.clock, kQwenFinishLimit, outcome);
  // The result is settled before the close, whose own result is dropped, so a failed close cannot
  // turn a good transcript into an error.
  Result<> result = reader_result(std::move(wait), kQwenReaderEnds);
  (void)co_await connection.close();
  co_return result;
}

}  // namespace murmurpad::realtime

/*
 * Runs a Soniox session over one WebSocket with two coroutines. run_soniox_realtime_session
 * connects, sends the JSON configuration, then the audio as binary messages, and last an empty
 * text message as the end marker. Meanwhile a detached reader turns the incoming tokens into
 * previews and a final text for the emitter, and hands its result back through a oneshot channel.
 * The session waits for that result for a limited time after the end of the audio. The
 * configuration has to go out before the first audio message.
 */
#include "realtime/soniox_realtime.hpp"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "net/provider_hosts.hpp"
#include "net/url.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/log_targets.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "unicode/text.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
// Both announced in the configuration and used as the resampling target; the two must agree, or
// the service would read the audio at the wrong speed.
constexpr std::uint32_t kSonioxRate = 16000;

std::string endpoint() {
  return net::to_websocket_url(net::provider_base_url(net::ProviderHost::soniox_realtime)) +
         "/transcribe-websocket";
}

// Collects the texts a message gives (text, is_final) in `updates`; nullopt to keep reading,
// else the reader's result.
std::optional<Result<>> handle_soniox_message(const nlohmann::json& message,
                                              std::string& final_text,
                                              std::vector<std::pair<std::string, bool>>& updates) {
  // An error ends the session before the message's tokens are looked at. dump() accepts a code of
  // whatever JSON type: the number 401 becomes "Soniox realtime error 401: ...".
  if (message.contains("error_code")) {
    const auto text = message.find("error_message");
    return fail("Soniox realtime error " + message["error_code"].dump() + ": " +
                (text != message.end() && text->is_string() ? text->get<std::string>()
                                                            : std::string("Unknown error")));
  }
  std::string final_part;
  std::string partial;
  const auto tokens = message.find("tokens");
  if (tokens != message.end() && tokens->is_array()) {
    for (const nlohmann::json& token : *tokens) {
      if (!token.is_object()) continue;
      const auto text = token.find("text");
      if (text == token.end() || !text->is_string()) continue;
      const auto& piece = text->get_ref<const std::string&>();
      if (piece.empty()) continue;
      const auto is_final = token.find("is_final");
      // A token counts as final only with a boolean true; a missing flag or one of another type
      // makes it partial.
      const bool final_token =
          is_final != token.end() && is_final->is_boolean() && is_final->get<bool>();
      (final_token ? final_part : partial) += piece;
    }
  }
  if (!partial.empty()) updates.emplace_back(final_text + partial, false);
  if (!final_part.empty()) {
    // Only final tokens accumulate across messages. Partial ones are shown once and not kept, so
    // the next message can revise them: after "Hi", a partial " the" previews "Hi the", and a
    // later final " there" makes the text "Hi there".
    final_text += final_part;
    updates.emplace_back(final_text, false);
  }
  const auto finished = message.find("finished");
  if (finished != message.end() && finished->is_boolean() && finished->get<bool>()) {
    // Sends the whole accumulated text, not just this message's part, since a final replaces what
    // the buffer holds.
    updates.emplace_back(final_text, true);
    return Result<>();
  }
  return std::nullopt;
}

asio::awaitable<Result<>> soniox_reader_loop(net::WebSocketConnection connection,
                                             RealtimeEmitter emitter) {
  // Lives as long as the connection and is handed to each message, which may extend it.
  std::string final_text;
  for (;;) {
    auto received = co_await connection.receive();
    if (!received) co_return fail("Soniox realtime socket error: " + received.error().message);
    if (!*received) co_return Result<>();
    const net::WebSocketMessage& message = **received;
    if (message.kind == net::WebSocketMessageKind::close) {
      // If the service closes without a finished message, the tokens confirmed so far still become
      // the final text.
      co_await store_and_emit_realtime_text(emitter, final_text, RealtimeTextKind::final);
      co_return Result<>();
    }
    if (message.kind != net::WebSocketMessageKind::text) continue;
    nlohmann::json parsed;
    try {
      parsed = nlohmann::json::parse(message.data);
    } catch (const nlohmann::json::exception& error) {
      log::warn(kSonioxTarget,
                std::string("Failed to parse Soniox realtime payload: ") + error.what());
      // A payload that does not parse costs only itself; the text gathered so far stays and
      // reading continues.
      continue;
    }
    if (!parsed.is_object() || parsed.empty()) continue;
    std::vector<std::pair<std::string, bool>> updates;
    std::optional<Result<>> end = handle_soniox_message(parsed, final_text, updates);
    // The updates go out before `end` is looked at; otherwise the final text of a finished message
    // would be lost when the loop returns.
    for (auto& [text, is_final] : updates) {
      co_await store_and_emit_realtime_text(
          emitter, std::move(text), is_final ? RealtimeTextKind::final : RealtimeTextKind::preview);
    }
    // The service's own error (a refused key) is the session's outcome, which only reaches the
    // log: the dictation goes on to its batch transcription, whose failure is what the user sees.
    if (end) co_return std::move(*end);
  }
}

}  // namespace

// The returned text contains the API key, so it must stay out of the log. The audio fields
// describe what send_soniox_audio_chunk sends: 16-bit little-endian PCM, one channel, 16000 Hz.
// The model name is fixed here, whatever config.model holds.
std::string soniox_realtime_config(const std::string& api_key,
                                   const RealtimeSessionConfig& config) {
  nlohmann::json message = {{"api_key", api_key},
                            {"audio_format", "pcm_s16le"},
                            {"enable_endpoint_detection", false},
                            {"model", "stt-rt-preview"},
                            {"num_channels", 1},
                            {"sample_rate", kSonioxRate}};
  // The vocabulary and the language hint are optional: a blank or missing value leaves the field
  // out instead of sending it empty.
  if (!unicode::trim(config.vocabulary).empty()) message["context"] = config.vocabulary;
  if (auto hint = soniox_language_hint(config.language)) {
    message["language_hints"] = nlohmann::json::array({*hint});
  }
  return message.dump();
}

// Converts the sample format but not the rate, so the chunk must already be at kSonioxRate. A
// chunk that encodes to nothing counts as sent.
asio::awaitable<Result<>> send_soniox_audio_chunk(net::WebSocketConnection connection,
                                                  sessions::AudioChunk chunk) {
  std::string bytes = f32_to_pcm16_bytes(chunk.samples.view());
  if (bytes.empty()) co_return Result<>();
  auto sent = co_await connection.send_binary(std::move(bytes));
  if (!sent) co_return fail("Failed to send Soniox realtime audio chunk: " + sent.error().message);
  co_return Result<>();
}

// The reader runs detached and nobody joins it, so its result travels through the oneshot sender.
asio::awaitable<void> run_soniox_reader(net::WebSocketConnection connection,
                                        RealtimeEmitter emitter,
                                        runtime::OneshotSender<Result<>> outcome) {
  Result<> result = co_await soniox_reader_loop(std::move(connection), std::move(emitter));
  (void)outcome.send(std::move(result));
}

asio::awaitable<Result<>> run_soniox_realtime_session(RealtimeSessionConfig config,
                                                      RealtimeEmitter emitter,
                                                      RealtimeAudioReceiver audio) {
  const std::string* key = providers::api_key_of(config.credentials);
  if (key == nullptr) co_return fail("Soniox realtime streaming requires API key credentials");
  const std::string api_key = *key;

  Result<net::WebSocketConnection> connected =
      co_await connect_realtime_websocket("Soniox", endpoint(), net::HttpHeaders(), emitter.clock);
  if (!connected) co_return fail(std::move(connected.error()));
  const net::WebSocketConnection connection = std::move(*connected);

  // Waits for real audio before configuring the service. A recording that ends without any closes
  // the connection and counts as a success, with no text stored.
  std::optional<sessions::AudioChunk> chunk = co_await next_nonempty_audio_chunk(audio);
  if (!chunk) {
    (void)co_await connection.close();
    co_return Result<>();
  }
  auto configured = co_await connection.send_text(soniox_realtime_config(api_key, config));
  if (!configured) {
    co_return fail("Failed to send Soniox realtime config: " + configured.error().message);
  }

  auto [outcome_sender, outcome] = runtime::oneshot<Result<>>();
  // The reader gets copies of the connection and the emitter, because this coroutine goes on using
  // both. It starts before the first audio is sent, so previews can arrive while the recording is
  // still going on.
  runtime::spawn_detached(co_await asio::this_coro::executor,
                          run_soniox_reader(connection, emitter, std::move(outcome_sender)));
  // Starts with the chunk fetched above and ends when the audio queue does. The reader's outcome
  // is not looked at in here; a failed send returns its own error instead.
  while (chunk) {
    Result<> sent = co_await send_soniox_audio_chunk(
        connection, sessions::resample_audio_chunk(*chunk, kSonioxRate));
    if (!sent) co_return sent;
    chunk = co_await next_nonempty_audio_chunk(audio);
  }
  auto marked = co_await connection.send_text(std::string());
  if (!marked) {
    co_return fail("Failed to send Soniox end-of-audio marker: " + marked.error().message);
  }
  // Soniox may never answer the end of audio; the session does not wait for ever.
  auto reported =
      co_await runtime::with_timeout(*emitter.clock, kSonioxFinishLimit, outcome.recv());
  (void)co_await connection.close();
  // Three layers are unpacked in order: the time limit, a reader that went away without reporting,
  // and the reader's own result. The connection is closed before this, so it does not stay open
  // after a timeout either.
  if (!reported) co_return fail("Soniox realtime transcription timed out after end-of-audio");
  if (!*reported) co_return fail("Soniox realtime transcript task cancelled");
  co_return std::move(**reported);
}

}  // namespace murmurpad::realtime

/*
 * Runs the sending half of an AssemblyAI session. It trades the API key for a token, waits for the
 * first audio with samples, connects, starts the reader as its own task, then sends the
 * configuration and the audio chunk by chunk. The two halves use the same connection and meet
 * again at the stop, where the sender waits a limited time for the reader's outcome and derives
 * its result from it. Transcript texts reach the buffer through the reader, while token and audio
 * sending errors are published here.
 */
#include "realtime/providers/assemblyai.hpp"

#include <boost/asio/this_coro.hpp>

#include "log/log.hpp"
#include "net/base64.hpp"
#include "net/http_error.hpp"
#include "net/provider_hosts.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"
#include "realtime/audio_encoding.hpp"
#include "realtime/log_targets.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::realtime {
namespace {

namespace asio = boost::asio;
// One rate serves the URL, the configuration and the resampling; if they differed, the service
// would be told a rate the samples do not have.
constexpr std::uint32_t kAssemblyAiRate = 16000;
constexpr std::size_t kMaxKeyTerms = 100;
constexpr std::size_t kMaxKeyTermCharacters = 50;
constexpr std::string_view kSendingAfterClosing = "Sending after closing is not allowed";
constexpr ReaderEndTexts kAssemblyAiReaderEnds{
    "AssemblyAI realtime transcript task cancelled",
    "AssemblyAI realtime transcription timed out after audio commit", kAssemblyAiTarget,
    "[AssemblyAI RT] Soft timeout after audio commit; falling back to batch pipeline"};

// The code is trimmed and lowercased first, so " EN-us " counts as English, as do an empty code
// and "auto"; "de" takes the multilingual model.
std::string speech_model(std::string_view language) {
  const std::string code = unicode::to_lower(unicode::trim(language));
  if (code.empty() || code == "auto" || code.starts_with("en")) {
    return "universal-streaming-english";
  }
  return "universal-streaming-multi";
}

// Splits at line breaks, commas and semicolons and drops blank pieces, which do not count toward
// the limit of 100: "Kafka, ;Zig" gives "Kafka" and "Zig".
std::vector<std::string> key_terms(std::string_view vocabulary) {
  std::vector<std::string> terms;
  std::size_t start = 0;
  // The bound is inclusive because substr accepts a start equal to the size. For "a,b" start goes
  // 0, 2, 4, and 4 exceeds the size 3, so the loop ends after the last piece.
  while (start <= vocabulary.size() && terms.size() < kMaxKeyTerms) {
    const std::size_t end = std::min(vocabulary.find_first_of("\n,;", start), vocabulary.size());
    const std::string_view piece = unicode::trim(vocabulary.substr(start, end - start));
    if (!piece.empty()) terms.push_back(first_characters(piece, kMaxKeyTermCharacters));
    start = end + 1;
  }
  return terms;
}

// Searches inside the text, since send_assemblyai_audio_chunk puts its own prefix before the
// socket's message and an equality test would miss it.
bool is_sending_after_closing(const std::string& error) {
  return error.find(kSendingAfterClosing) != std::string::npos;
}

std::string realtime_url(const std::string& token) {
  return net::to_websocket_url(net::provider_base_url(net::ProviderHost::assemblyai_streaming)) +
         "/v3/ws?sample_rate=" + std::to_string(kAssemblyAiRate) + "&token=" + token;
}

asio::awaitable<Result<>> send_text(const net::WebSocketConnection& connection,
                                    nlohmann::json message) {
  auto sent = co_await connection.send_text(message.dump());
  if (!sent) co_return fail(std::move(sent.error().message));
  co_return Result<>();
}

// ForceEndpoint then Terminate (their failures do not matter), the bounded wait for the reader,
// and the close.
asio::awaitable<Result<>> stop_assemblyai_stream(const net::WebSocketConnection& connection,
                                                 runtime::Clock& clock,
                                                 ReaderOutcomeReceiver& outcome) {
  // The turn in progress is ended before the session is, so its text can still arrive as a
  // finished turn.
  nlohmann::json end_of_turn = {{"type", "ForceEndpoint"}};
  nlohmann::json end_of_session = {{"type", "Terminate"}};
  (void)co_await send_text(connection, std::move(end_of_turn));
  (void)co_await send_text(connection, std::move(end_of_session));
  // The connection stays open during the wait because the reader is still receiving on it; closing
  // first could cut off the last turns.
  ReaderWait wait = co_await wait_for_reader(clock, kAssemblyAiFinishLimit, outcome);
  Result<> result = reader_result(std::move(wait), kAssemblyAiReaderEnds);
  (void)co_await connection.close();
  co_return result;
}

}  // namespace

asio::awaitable<Result<std::string>> request_assemblyai_streaming_token(std::string api_key,
                                                                        runtime::Clock& clock) {
  const std::string prefix = "Failed to request AssemblyAI streaming token: ";
  // A key that cannot stand in a header is refused before any request is made.
  if (!is_header_value(api_key)) co_return fail(prefix + std::string(kInvalidHeaderValue));
  net::HttpRequest request("GET", net::provider_base_url(net::ProviderHost::assemblyai_streaming) +
                                      "/v3/token?expires_in_seconds=60");
  request.headers.set("Authorization", std::move(api_key));
  auto answered = co_await runtime::with_timeout(clock, kAssemblyAiTokenLimit,
                                                 net::shared_http_client().send(request));
  if (!answered) {
    co_return fail(prefix + "request timed out after " +
                   std::to_string(kAssemblyAiTokenLimit.count()) + " s");
  }
  // An error status is named without reading the body, so one whose body broke off is too.
  auto answer = net::answer_or_failure_text(
      std::move(*answered), "", prefix, "Failed to parse AssemblyAI streaming token response: ");
  if (!answer) co_return fail(std::move(answer.error()));
  const net::HttpResponse& response = *answer;
  // Checked before parsing, so that an error page is reported by its status and not as broken
  // JSON.
  if (!response.is_success()) {
    co_return fail("AssemblyAI streaming token request failed with status " +
                   response.status_text());
  }
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& error) {
    co_return fail(std::string("Failed to parse AssemblyAI streaming token response: ") +
                   error.what());
  }
  const std::string* token = string_member(body, "token");
  if (token == nullptr) co_return fail("AssemblyAI streaming token missing 'token' field");
  co_return *token;
}

nlohmann::json build_assemblyai_streaming_config(const RealtimeSessionConfig& config,
                                                 std::uint32_t sample_rate) {
  nlohmann::json message = {{"type", "UpdateConfiguration"},
                            {"sample_rate", sample_rate},
                            {"encoding", "pcm_s16le"},
                            {"format_turns", true},
                            {"speech_model", speech_model(config.language)}};
  std::vector<std::string> terms = key_terms(config.vocabulary);
  // The member is left out when no term survived the split, in place of an empty list.
  if (!terms.empty()) message["keyterms_prompt"] = std::move(terms);
  return message;
}

asio::awaitable<Result<>> send_assemblyai_audio_chunk(net::WebSocketConnection connection,
                                                      sessions::AudioChunk chunk) {
  std::string audio = f32_to_pcm16_base64(chunk.samples.view());
  // Nothing to send counts as success, so the session goes on with the next chunk.
  if (audio.empty()) co_return Result<>();
  nlohmann::json message = {{"audio_data", std::move(audio)}};
  Result<> sent = co_await send_text(connection, std::move(message));
  if (!sent) co_return fail("Failed to send AssemblyAI realtime audio chunk: " + sent.error());
  co_return Result<>();
}

asio::awaitable<Result<>> run_assemblyai_realtime_session(RealtimeSessionConfig config,
                                                          RealtimeEmitter emitter,
                                                          RealtimeAudioReceiver audio) {
  // Points into config, which this coroutine holds by value, so it stays valid across the token
  // request.
  const auto* credentials = std::get_if<providers::ApiKeyCredentials>(&config.credentials);
  if (credentials == nullptr) {
    co_return fail("AssemblyAI realtime streaming requires API key credentials");
  }
  Result<std::string> token =
      co_await request_assemblyai_streaming_token(credentials->api_key, *emitter.clock);
  if (!token) {
    co_await emit_realtime_error(emitter, token.error());
    co_return fail(std::move(token.error()));
  }
  std::optional<sessions::AudioChunk> chunk = co_await next_nonempty_audio_chunk(audio);
  // A recording that ends without samples is a success, and no WebSocket is opened for it.
  if (!chunk) co_return Result<>();

  Result<net::WebSocketConnection> connected = co_await connect_realtime_websocket(
      "AssemblyAI", realtime_url(*token), net::HttpHeaders(), emitter.clock);
  if (!connected) co_return fail(std::move(connected.error()));
  const net::WebSocketConnection connection = std::move(*connected);

  auto [outcome_sender, outcome] = runtime::oneshot<ReaderOutcome>();
  // The reader starts before the configuration goes out, so an early answer or error from the
  // service is received. It takes the emitter and connection by value because it is detached and
  // can outlive an early return from here.
  runtime::spawn_detached(co_await asio::this_coro::executor,
                          run_assemblyai_reader(emitter, connection, std::move(outcome_sender)));
  nlohmann::json configuration = build_assemblyai_streaming_config(config, kAssemblyAiRate);
  Result<> configured = co_await send_text(connection, std::move(configuration));
  if (!configured) {
    co_return fail("Failed to send AssemblyAI streaming configuration: " + configured.error());
  }
  // The chunk read before connecting is the first one sent. If the first two sends both report a
  // closed stream, the first failure is passed over and the second leaves the loop; any other send
  // error ends the session at once.
  for (bool first = true; chunk; first = false) {
    Result<> sent = co_await send_assemblyai_audio_chunk(
        connection, sessions::resample_audio_chunk(*chunk, kAssemblyAiRate));
    if (!sent) {
      // The service has closed the stream: what it said is in the reader's hands. Only a later
      // chunk ends the audio; the first one is allowed to find the stream still closing.
      if (!is_sending_after_closing(sent.error())) {
        co_await emit_realtime_error(emitter, sent.error());
        co_return sent;
      }
      // Leaves through the same stop as a normal end, so the reader's outcome still decides the
      // result.
      if (!first) break;
    }
    chunk = co_await next_nonempty_audio_chunk(audio);
  }
  co_return co_await stop_assemblyai_stream(connection, *emitter.clock, outcome);
}

}  // namespace murmurpad::realtime

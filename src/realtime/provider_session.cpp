/*
 * Starts the provider session that belongs to a realtime kind and supplies two steps for such
 * sessions: reading audio that has samples and opening a WebSocket. The dispatcher looks the
 * runner up in a table and moves the configuration, emitter and audio queue into it, so the runner
 * owns them until it ends. The runner's result is the outcome of the whole session.
 */
#include "realtime/provider_session.hpp"

#include <array>
#include <string>

#include "net/http_status.hpp"
#include "realtime/elevenlabs_realtime.hpp"
#include "realtime/providers/assemblyai.hpp"
#include "realtime/providers/qwen.hpp"
#include "realtime/providers/volcano.hpp"
#include "realtime/soniox_realtime.hpp"

namespace murmurpad::realtime {
namespace {

using SessionRunner = boost::asio::awaitable<Result<>> (*)(RealtimeSessionConfig, RealtimeEmitter,
                                                           RealtimeAudioReceiver);

// In the order of RealtimeKind.
constexpr std::array<SessionRunner, 6> kSessions{
    run_qwen_realtime_session,    run_mistral_realtime_session, run_assemblyai_realtime_session,
    run_volcano_realtime_session, run_soniox_realtime_session,  run_elevenlabs_realtime_session,
};

}  // namespace

// The receiver is borrowed, so it must outlive the awaited call.
boost::asio::awaitable<std::optional<sessions::AudioChunk>> next_nonempty_audio_chunk(
    RealtimeAudioReceiver& audio) {
  for (;;) {
    runtime::ChannelResult<sessions::AudioChunk> item = co_await audio.recv();
    if (!item) co_return std::nullopt;
    // An empty chunk is skipped and the wait goes on; it does not end the audio.
    if (!item->samples.empty()) co_return std::move(*item);
  }
}

boost::asio::awaitable<Result<net::WebSocketConnection>> connect_realtime_websocket(
    std::string provider, std::string url, net::HttpHeaders headers, runtime::Clock* clock) {
  net::WebSocketOptions options;
  options.clock = clock;
  auto connected = co_await net::WebSocketConnection::connect(std::move(url), std::move(headers),
                                                              options);
  if (connected) co_return std::move(*connected);
  // A response is present when the server answered the handshake with an HTTP status, which then
  // names the failure; without one the client's own message is the cause given.
  if (connected.error().response) {
    co_return fail(provider + " realtime websocket handshake failed with status " +
                   net::status_text(connected.error().response->status));
  }
  co_return fail("Failed to connect " + provider + " realtime websocket: " +
                 connected.error().message);
}

boost::asio::awaitable<Result<>> run_realtime_provider_session(RealtimeKind kind,
                                                               RealtimeSessionConfig config,
                                                               RealtimeEmitter emitter,
                                                               RealtimeAudioReceiver audio) {
  // The enum value is the table index and is not checked, so a new kind needs its runner at the
  // matching position: value 2 picks the third entry, the AssemblyAI runner.
  const SessionRunner runner = kSessions[static_cast<std::size_t>(kind)];
  co_return co_await runner(std::move(config), std::move(emitter), std::move(audio));
}

boost::asio::awaitable<Result<>> run_mistral_realtime_session(RealtimeSessionConfig,
                                                              RealtimeEmitter,
                                                              RealtimeAudioReceiver audio) {
  (void)co_await audio.recv();
  co_return fail("Mistral realtime streaming not yet implemented");
}

}  // namespace murmurpad::realtime

// What every realtime provider session has in common: its audio input (the provider audio queue
// that the session task fills), its outcome, the helper that reads the next chunk with samples,
// and the dispatch by realtime kind. The transcript never travels in the outcome: readers store
// it in the session's buffer through the emitter.
#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_client.hpp"
#include "realtime/emitter.hpp"
#include "realtime/realtime_kind.hpp"
#include "realtime/session_config.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/result.hpp"
#include "sessions/session_events.hpp"

namespace murmurpad::realtime {

// At most this many chunks wait for the provider; a live chunk that finds the queue full is
// dropped (and counted) rather than holding up the recording.
inline constexpr std::size_t kProviderQueueChunks = 256;

using RealtimeAudioReceiver = runtime::Receiver<sessions::AudioChunk>;
using RealtimeAudioSender = runtime::Sender<sessions::AudioChunk>;

// The next chunk that holds samples, or nullopt once the queue has ended.
boost::asio::awaitable<std::optional<sessions::AudioChunk>> next_nonempty_audio_chunk(
    RealtimeAudioReceiver& audio);

// Opens a provider's realtime WebSocket; the failures read "Failed to connect <provider> realtime
// websocket: <cause>" and "<provider> realtime websocket handshake failed with status <code and
// reason>". Connecting is bounded by the client's 30 s, on the emitter's clock.
boost::asio::awaitable<Result<net::WebSocketConnection>> connect_realtime_websocket(
    std::string provider, std::string url, net::HttpHeaders headers, runtime::Clock* clock);

// Runs the session of `kind` and returns its outcome unchanged.
boost::asio::awaitable<Result<>> run_realtime_provider_session(RealtimeKind kind,
                                                               RealtimeSessionConfig config,
                                                               RealtimeEmitter emitter,
                                                               RealtimeAudioReceiver audio);

// Takes one item of the queue, opens nothing, and fails.
boost::asio::awaitable<Result<>> run_mistral_realtime_session(RealtimeSessionConfig config,
                                                              RealtimeEmitter emitter,
                                                              RealtimeAudioReceiver audio);

}  // namespace murmurpad::realtime

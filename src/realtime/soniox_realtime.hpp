// The Soniox realtime session: one WebSocket to Soniox's realtime endpoint; the configuration
// message (it carries the key) and the reader start with the first audio; each chunk becomes one
// binary message of 16 kHz PCM; an empty text message ends the audio, and the reader's tokens
// become the preview and final texts of the session's buffer.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_client.hpp"
#include "realtime/provider_session.hpp"
#include "runtime/oneshot.hpp"

namespace murmurpad::realtime {

// How long the reader may take to deliver its outcome once the end of audio was sent.
inline constexpr std::chrono::seconds kSonioxFinishLimit{10};

// The compact configuration message, keys in order. It holds the key: never log it.
std::string soniox_realtime_config(const std::string& api_key, const RealtimeSessionConfig& config);

boost::asio::awaitable<Result<>> send_soniox_audio_chunk(net::WebSocketConnection connection,
                                                         sessions::AudioChunk chunk);

// Reads until Soniox finishes, reports an error, or the socket ends; sends its outcome once.
boost::asio::awaitable<void> run_soniox_reader(net::WebSocketConnection connection,
                                               RealtimeEmitter emitter,
                                               runtime::OneshotSender<Result<>> outcome);

boost::asio::awaitable<Result<>> run_soniox_realtime_session(RealtimeSessionConfig config,
                                                             RealtimeEmitter emitter,
                                                             RealtimeAudioReceiver audio);

}  // namespace murmurpad::realtime

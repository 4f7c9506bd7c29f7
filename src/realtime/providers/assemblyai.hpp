// The AssemblyAI v3 streaming session: a short-lived streaming token fetched with the API key
// (the key never travels on the WebSocket), one configuration message, one Base64 audio message
// per chunk, ForceEndpoint and Terminate at stop, and the turn reader that turns "Turn" messages
// (and those of the older protocol) into the preview and final texts of the session's buffer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "net/websocket_client.hpp"
#include "realtime/provider_session.hpp"
#include "realtime/providers/provider_utils.hpp"

namespace murmurpad::realtime {

// How long the reader may take once Terminate was sent, and the token request's limit.
inline constexpr std::chrono::seconds kAssemblyAiFinishLimit{10};
inline constexpr std::chrono::seconds kAssemblyAiTokenLimit{30};

// GET /v3/token?expires_in_seconds=60 with the key as the Authorization value, on the clock's
// time limit: the streaming token, or the error text.
boost::asio::awaitable<Result<std::string>> request_assemblyai_streaming_token(
    std::string api_key, runtime::Clock& clock);

// {"encoding":"pcm_s16le","format_turns":true,"keyterms_prompt":[...],"sample_rate":16000,
//  "speech_model":...,"type":"UpdateConfiguration"}
nlohmann::json build_assemblyai_streaming_config(const RealtimeSessionConfig& config,
                                                 std::uint32_t sample_rate);

boost::asio::awaitable<Result<>> send_assemblyai_audio_chunk(net::WebSocketConnection connection,
                                                             sessions::AudioChunk chunk);

// The finished turns, each followed by "<end>", then the partial turn.
std::string join_assemblyai_turns(const std::vector<std::string>& committed,
                                  const std::optional<std::string>& partial);

// Reads until Termination, an error, a close or the end of the stream; sends its outcome once.
boost::asio::awaitable<void> run_assemblyai_reader(RealtimeEmitter emitter,
                                                   net::WebSocketConnection connection,
                                                   ReaderOutcomeSender outcome);

boost::asio::awaitable<Result<>> run_assemblyai_realtime_session(RealtimeSessionConfig config,
                                                                 RealtimeEmitter emitter,
                                                                 RealtimeAudioReceiver audio);

}  // namespace murmurpad::realtime

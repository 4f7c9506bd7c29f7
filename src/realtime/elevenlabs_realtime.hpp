// The ElevenLabs realtime session: every option travels in the query and the key in the
// `xi-api-key` header; audio leaves as JSON messages of exactly 640 samples (40 ms at 16 kHz),
// the remainder and a commit follow when the recording stops, and the reader's committed
// transcript is awaited for at most 2 s.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "net/websocket_client.hpp"
#include "realtime/provider_session.hpp"
#include "runtime/oneshot.hpp"

namespace murmurpad::realtime {

inline constexpr std::size_t kElevenLabsFrameSamples = 640;
inline constexpr std::chrono::seconds kElevenLabsFinalWait{2};

// The endpoint with its query: the model and language percent-encoded, the language left out
// when it normalises to "auto".
std::string elevenlabs_realtime_url(std::string_view base_url, std::string_view model,
                                    std::string_view language);

// Letters, digits and "-._~" pass; every other byte becomes "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// The message of one audio chunk; an empty text for a chunk without samples.
std::string elevenlabs_audio_message(std::span<const float> samples);
// The commit: 640 samples of silence with "commit": true.
std::string elevenlabs_commit_message();

boost::asio::awaitable<Result<>> send_elevenlabs_audio_chunk(net::WebSocketConnection connection,
                                                             sessions::AudioChunk chunk);

// Appends the chunk's samples to `pending` and sends every full frame from the front.
boost::asio::awaitable<Result<>> run_elevenlabs_audio_sender(std::vector<float>& pending,
                                                             net::WebSocketConnection connection,
                                                             sessions::AudioChunk chunk);

// The text to show for an error message of the service.
std::string extract_elevenlabs_error_message(const nlohmann::json& message, std::string_view raw);

boost::asio::awaitable<void> run_elevenlabs_reader(RealtimeEmitter emitter,
                                                   net::WebSocketConnection connection,
                                                   std::shared_ptr<std::atomic<bool>> stop,
                                                   runtime::OneshotSender<Result<>> outcome);

boost::asio::awaitable<Result<>> run_elevenlabs_realtime_session(RealtimeSessionConfig config,
                                                                 RealtimeEmitter emitter,
                                                                 RealtimeAudioReceiver audio);

}  // namespace murmurpad::realtime

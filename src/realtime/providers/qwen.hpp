// The Qwen (DashScope) realtime session: OpenAI-style realtime events over one WebSocket. A
// "session.update" announces 16 kHz PCM without turn detection, each chunk becomes one
// "input_audio_buffer.append", "input_audio_buffer.commit" ends the audio, and the reader turns
// the transcription events into the preview and final texts of the session's buffer.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_client.hpp"
#include "realtime/provider_session.hpp"
#include "realtime/providers/provider_utils.hpp"

namespace murmurpad::realtime {

// How long the reader may take once the commit was sent.
inline constexpr std::chrono::seconds kQwenFinishLimit{10};

// "<ws(s) base>/api-ws/v1/realtime?model=<model>", or "Empty Qwen base URL for realtime
// websocket".
Result<std::string> build_qwen_realtime_url(std::string_view base_url, std::string_view model);

// The compact "session.update" event for the language setting.
std::string qwen_session_update(std::string_view language);
// "event_" and the clock's Unix time in milliseconds.
std::string qwen_event_id(const runtime::Clock& clock);

// One "input_audio_buffer.append" event of these 16 kHz samples; nothing is sent for none.
boost::asio::awaitable<Result<>> send_qwen_audio_chunk(net::WebSocketConnection connection,
                                                       std::span<const float> samples,
                                                       runtime::Clock& clock);

// Reads until the first completed transcript, an error, a close or the end of the stream; sends
// its outcome once.
boost::asio::awaitable<void> run_qwen_reader(RealtimeEmitter emitter,
                                             net::WebSocketConnection connection,
                                             ReaderOutcomeSender outcome);

boost::asio::awaitable<Result<>> run_qwen_realtime_session(RealtimeSessionConfig config,
                                                           RealtimeEmitter emitter,
                                                           RealtimeAudioReceiver audio);

}  // namespace murmurpad::realtime

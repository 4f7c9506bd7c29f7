// The Volcano Engine realtime session: the upgrade with the X-Api-* headers (dumped to the log,
// a refusal explained in the bubble), the gzip initialisation frame and the wait for the
// service's first answer, 100 ms audio frames while the user speaks, the last frame at stop,
// and the reader that turns the service's responses into preview and final text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_client.hpp"
#include "realtime/provider_session.hpp"
#include "realtime/providers/provider_utils.hpp"
#include "realtime/providers/volcano_settings.hpp"

namespace murmurpad::realtime {

inline constexpr std::chrono::seconds kVolcanoReadyLimit{5};
inline constexpr std::chrono::seconds kVolcanoFinishLimit{10};

// The recognised text of a response payload: result.text, the joined result.utterances (or
// result[] texts), or the top-level text; nothing when none is usable.
std::optional<std::string> extract_volcano_result_text(std::string_view payload);

// Reads responses until the final one, an error, a close or the end of the stream; sends its
// outcome once.
boost::asio::awaitable<void> run_volcano_reader(RealtimeEmitter emitter,
                                                net::WebSocketConnection connection,
                                                ReaderOutcomeSender outcome);

// The connection's log dumps and bubble reports.
void log_volcano_request(const VolcanoConnection& connection, const net::HttpHeaders& headers);
void log_volcano_response(const net::WebSocketHandshakeResponse& response);
// A connection that failed without an answer to the upgrade (an answer other than 101 goes to the
// response dump and the status report).
boost::asio::awaitable<void> report_volcano_connect_error(RealtimeEmitter emitter,
                                                          const VolcanoConnection& connection,
                                                          const net::WebSocketError& error);
// An upgrade answered with another status than 101; returns the session's failure text.
boost::asio::awaitable<std::string> report_volcano_handshake_status(
    RealtimeEmitter emitter, const VolcanoConnection& connection, int status);

boost::asio::awaitable<Result<>> run_volcano_realtime_session(RealtimeSessionConfig config,
                                                              RealtimeEmitter emitter,
                                                              RealtimeAudioReceiver audio);

}  // namespace murmurpad::realtime

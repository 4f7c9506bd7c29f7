// The provider sessions' one way to publish realtime text: store it in the session's buffer,
// mark a final that arrives while the session's own recording still runs (the provider ended
// early: the manager restarts it), and send "transcription-update" to the bubble, withheld until
// the silence gate opens and converted for Traditional-Chinese targets. Copies share everything
// but the plain values.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/app_state.hpp"
#include "realtime/result_buffer.hpp"
#include "realtime/silence_gate.hpp"
#include "runtime/clock.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::realtime {

using ActiveSessionQuery = std::function<std::optional<core::SessionId>()>;
using FinalResultNotifier = std::function<void()>;

// What a provider stores: a preview, a segment the service committed while the recording goes
// on (held like a preview), or the final text.
enum class RealtimeTextKind { preview, committed, final };

struct RealtimeEmitter {
  std::optional<std::string> target_language;
  SharedResultBuffer buffer;
  std::shared_ptr<telemetry::EventEmitter> event_sink;
  SharedSilenceGate silence_gate;
  std::shared_ptr<const ActiveSessionQuery> active_session_query;
  std::shared_ptr<const FinalResultNotifier> final_result_notifier;
  std::optional<core::SessionId> session_id;
  // The time stamps of the updates, and the providers' own time limits.
  runtime::Clock* clock = &runtime::real_clock();
};

// The "transcription-update" payload for a snapshot as the emitter would send it (nullopt: the
// update is not sent). Exposed for tests of the payload rules.
std::optional<nlohmann::json> transcription_update_payload(const RealtimeEmitter& emitter,
                                                                   RealtimeSnapshot snapshot);

boost::asio::awaitable<void> store_and_emit_realtime_text(RealtimeEmitter emitter, std::string text,
                                                          RealtimeTextKind kind);
boost::asio::awaitable<void> emit_realtime_transcription(RealtimeEmitter emitter,
                                                         RealtimeSnapshot snapshot);
boost::asio::awaitable<void> emit_realtime_error(RealtimeEmitter emitter, std::string message);
// For a reader whose stream ends before the session's audio did: no session check.
boost::asio::awaitable<void> mark_final_and_notify(RealtimeEmitter emitter);

}  // namespace murmurpad::realtime

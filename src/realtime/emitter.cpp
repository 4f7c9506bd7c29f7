/*
 * Publishes realtime text and errors in two steps: the buffer is changed first, then a snapshot of
 * it becomes a JSON update for the event sink. Storing text and reporting an error both end in
 * emit_realtime_transcription, which lets transcription_update_payload decide whether an update
 * goes out and what it shows. Marking a final result by itself touches just the buffer and the
 * notifier.
 */
#include "realtime/emitter.hpp"

#include <chrono>

#include "log/log.hpp"
#include "realtime/log_targets.hpp"
#include "text/chinese_variant.hpp"

namespace murmurpad::realtime {
namespace {

constexpr std::string_view kUpdateEvent = "transcription-update";

// An unset query and a query that finds no recording both give nullopt, so callers treat them
// alike.
std::optional<core::SessionId> active_session(const RealtimeEmitter& emitter) {
  if (!emitter.active_session_query || !*emitter.active_session_query) return std::nullopt;
  return (*emitter.active_session_query)();
}

}  // namespace

std::optional<nlohmann::json> transcription_update_payload(const RealtimeEmitter& emitter,
                                                                   RealtimeSnapshot snapshot) {
  // A missing gate counts as open. While a gate is closed the update can still go out, but with
  // empty text and lines and is_final false, so an error is not held back with the text.
  const bool gate_open = !emitter.silence_gate || emitter.silence_gate->is_released();
  std::string text;
  std::vector<std::string> lines;
  if (gate_open) {
    const std::string target = emitter.target_language.value_or("en");
    text = text::convert_chinese_variant(snapshot.text, target);
    lines.reserve(snapshot.lines.size());
    for (const std::string& line : snapshot.lines) {
      lines.push_back(text::convert_chinese_variant(line, target));
    }
  }
  // With own A and active B nothing is sent; with own A and no active session the update carries
  // A; with no own session and active B it carries B.
  const std::optional<core::SessionId>& own = emitter.session_id;
  const std::optional<core::SessionId> active = active_session(emitter);
  // Another recording is in progress: its bubble is not ours to update.
  if (own && active && *own != *active) return std::nullopt;
  if (!own && !active) {
    log::warn(kEventsTarget,
              "[RealtimeEmitter] Skip bubble update: missing session_id (captured=None, active=None)");
    return std::nullopt;
  }
  const auto now = emitter.clock->system_now();
  nlohmann::json payload = {
      {"text", std::move(text)},
      {"is_final", gate_open && snapshot.is_final},
      {"timestamp",
       std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()},
      {"display_in_bubble", true},
      {"session_id", own ? *own : *active},
      {"provider_id", std::move(snapshot.provider_id)},
      {"model", std::move(snapshot.model)},
      {"lines", std::move(lines)},
  };
  if (snapshot.error) payload["error"] = std::move(*snapshot.error);
  return payload;
}

boost::asio::awaitable<void> emit_realtime_transcription(RealtimeEmitter emitter,
                                                         RealtimeSnapshot snapshot) {
  if (!emitter.event_sink) co_return;
  std::optional<nlohmann::json> payload =
      transcription_update_payload(emitter, std::move(snapshot));
  if (payload) emitter.event_sink->emit(kUpdateEvent, *payload);
  co_return;
}

boost::asio::awaitable<void> store_and_emit_realtime_text(RealtimeEmitter emitter, std::string text,
                                                          RealtimeTextKind kind) {
  const bool is_final = kind == RealtimeTextKind::final;
  // Stays false for previews and committed segments, which therefore never set the final mark or
  // call the notifier.
  bool same_session = false;
  if (is_final && emitter.session_id) {
    const std::optional<core::SessionId> active = active_session(emitter);
    same_session = active && *active == *emitter.session_id;
  }
  // The snapshot is taken before the final mark is set, and the notifier runs before the update is
  // emitted, so a notifier must not expect the bubble to show the final text yet.
  RealtimeSnapshot snapshot = emitter.buffer->store_realtime_text(text, is_final);
  if (same_session) {
    emitter.buffer->mark_realtime_result_final();
    if (emitter.final_result_notifier && *emitter.final_result_notifier) {
      (*emitter.final_result_notifier)();
    }
  }
  co_await emit_realtime_transcription(emitter, std::move(snapshot));
}

boost::asio::awaitable<void> emit_realtime_error(RealtimeEmitter emitter, std::string message) {
  emitter.buffer->set_realtime_error(std::move(message));
  // Taken after the error is set, so that the update can carry it.
  RealtimeSnapshot snapshot = emitter.buffer->snapshot_realtime_state();
  co_await emit_realtime_transcription(emitter, std::move(snapshot));
}

boost::asio::awaitable<void> mark_final_and_notify(RealtimeEmitter emitter) {
  emitter.buffer->mark_realtime_result_final();
  if (emitter.final_result_notifier && *emitter.final_result_notifier) {
    (*emitter.final_result_notifier)();
  }
  co_return;
}

}  // namespace murmurpad::realtime

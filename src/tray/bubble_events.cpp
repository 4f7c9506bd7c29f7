/*
 * Turns bubble state into the JSON the page receives, and the page's transcription details back
 * into a struct. The functions build and return values without emitting events or keeping state,
 * so they can be called in any order. An absent optional becomes an explicit null, except for the
 * clickable bubble's action, whose key is left out.
 */
#include "tray/bubble_events.hpp"

#include "sessions/neighbours.hpp"

namespace murmurpad::tray {
namespace {

// Both branches are spelled out as JSON so that the conditional has one type; the key then stays
// in the payload with a null value.
template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// These labels are not the lower-case names of the bootstrap answer: one phase reads "Ready" here
// and "ready" there, so a new phase needs both tables.
std::string_view bubble_phase_name(BubblePhase phase) {
  return sessions::bubble_phase_label(phase);
}

nlohmann::ordered_json bubble_phase_payload(BubblePhase phase,
                                            const std::optional<core::SessionId>& session) {
  return {{"phase", bubble_phase_name(phase)}, {"session_id", optional_json(session)}};
}

// Braced initialisers are evaluated left to right, so the fields are read in the order written,
// which is the order the list form depends on. Reordering the struct's members means reordering
// these reads.
Result<TranscriptionBubbleMeta> decode_json(const json::Value& value,
                                            json::As<TranscriptionBubbleMeta>) {
  json::Record r(value, "TranscriptionBubbleMeta");
  TranscriptionBubbleMeta meta{.provider_id = r.optional_field<std::string>("provider_id"),
                               .model = r.optional_field<std::string>("model"),
                               .lines = r.optional_field<std::vector<std::string>>("lines"),
                               .error = r.optional_field<std::string>("error")};
  return r.finish(std::move(meta));
}

nlohmann::ordered_json transcription_update_payload(
    std::string_view text, bool is_final, std::uint64_t timestamp_ms,
    const core::SessionId& session, const std::optional<TranscriptionBubbleMeta>& meta,
    bool display_in_bubble) {
  // A missing meta is treated as an empty one, so the four detail keys are still sent, as nulls.
  const TranscriptionBubbleMeta details = meta.value_or(TranscriptionBubbleMeta{});
  return {{"text", text},
          {"is_final", is_final},
          {"timestamp", timestamp_ms},
          {"display_in_bubble", display_in_bubble},
          {"session_id", session},
          {"provider_id", optional_json(details.provider_id)},
          {"model", optional_json(details.model)},
          {"lines", optional_json(details.lines)},
          {"error", optional_json(details.error)}};
}

nlohmann::ordered_json polishing_thinking_payload(const std::optional<core::SessionId>& session) {
  return {{"session_id", optional_json(session)}};
}

// The session key is camelCase here, unlike the "session_id" of the other payloads.
nlohmann::ordered_json clickable_bubble_payload(const std::optional<core::SessionId>& session,
                                                std::string_view text, std::string_view reason,
                                                const std::optional<BubbleAction>& action) {
  nlohmann::ordered_json payload = {
      {"sessionId", optional_json(session)}, {"text", text}, {"reason", reason}};
  if (action) payload["action"] = {{"labelKey", action->label_key}, {"command", action->command}};
  return payload;
}

}  // namespace murmurpad::tray

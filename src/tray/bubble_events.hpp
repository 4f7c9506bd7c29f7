// The events the bubble page listens to, as payloads: the phase, the live and final text of a
// session, the polishing hint and the clickable bubble. Session ids travel as their UUID text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "input/trigger_host_actions.hpp"
#include "json/strict_reader.hpp"
#include "pipeline/pipeline_hooks.hpp"
#include "runtime/result.hpp"

namespace murmurpad::tray {

using input::BubblePhase;

// The phase's label; a value outside 1 to 8 reads "Ready".
std::string_view bubble_phase_name(BubblePhase phase);

nlohmann::ordered_json bubble_phase_payload(BubblePhase phase,
                                            const std::optional<core::SessionId>& session);

struct TranscriptionBubbleMeta {
  std::optional<std::string> provider_id;
  std::optional<std::string> model;
  std::optional<std::vector<std::string>> lines;
  std::optional<std::string> error;
};

// The front end's form: an object of the four snake_case keys (each optional, others ignored),
// or the list of the four values in that order.
Result<TranscriptionBubbleMeta> decode_json(const json::Value& value,
                                            json::As<TranscriptionBubbleMeta>);

nlohmann::ordered_json transcription_update_payload(
    std::string_view text, bool is_final, std::uint64_t timestamp_ms,
    const core::SessionId& session, const std::optional<TranscriptionBubbleMeta>& meta,
    bool display_in_bubble = true);

nlohmann::ordered_json polishing_thinking_payload(const std::optional<core::SessionId>& session);

using BubbleAction = pipeline::BubbleErrorAction;

// Keys in this order: "sessionId", "text", "reason", then "action" only with an action.
nlohmann::ordered_json clickable_bubble_payload(const std::optional<core::SessionId>& session,
                                                std::string_view text, std::string_view reason,
                                                const std::optional<BubbleAction>& action);

}  // namespace murmurpad::tray

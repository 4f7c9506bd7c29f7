// The log context of one dictation: a "trace" span with its request id and session id, handed
// from the recording command to the pool and on to the subscribers, and the "stage" spans of the
// steps under it. A disabled span (INFO filtered out) is null; children then become roots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/trace_span.hpp"
#include "core/app_state.hpp"
#include "log/log.hpp"

namespace murmurpad::sessions {

using commands::kTracingTarget;

struct TraceContext {
  log::SpanRef span;  // null when disabled
  std::string request_id;
  std::optional<core::SessionId> session_id;
};

// A fresh version-4 UUID in hyphenated lower-case text.
std::string new_uuid_text();

// `request_id` defaults to a fresh UUID text; `parent` is the caller's current span.
TraceContext create_trace_context(std::string_view name,
                                  std::optional<core::SessionId> session_id = std::nullopt,
                                  std::optional<std::string> request_id = std::nullopt,
                                  log::SpanRef parent = nullptr);

log::SpanRef create_stage_span(const TraceContext& context, std::string_view stage);

// Stores the id in the context and in its span (the span is replaced by one that carries it).
void record_span_session_id(TraceContext& context, const core::SessionId& session_id);

}  // namespace murmurpad::sessions

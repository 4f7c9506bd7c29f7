// The "trace" span that ties the log lines of one piece of work together: a command call, one
// dictation's result as it passes the pipeline, a background loop. Its fields are span_name,
// request_id and, when known, session_id, so a reader of the log can follow one request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace murmurpad::commands {

inline constexpr std::string_view kTracingTarget = "murmurpad_speech_pubsub::tracing_utils";

struct TraceSpan {
  log::SpanRef span;  // null when the target's info lines are filtered out
  std::string request_id;
};

// A fresh version-4 UUID in lower-case hyphenated text.
std::string new_uuid_v4_text();

// The info span "trace" named `name`, with the given request id or a fresh one (returned even
// when the span is filtered out) and the session id when one is given.
TraceSpan create_trace_span(std::string_view name,
                            const std::optional<std::string>& session_id = std::nullopt,
                            std::optional<std::string> request_id = std::nullopt,
                            log::SpanRef parent = nullptr);

}  // namespace murmurpad::commands

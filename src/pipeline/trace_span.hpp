// The "trace" span that tags the log lines of one result with one request id as it passes the
// pipeline's stages (enqueueing, the result processor, text output) and the recording commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/trace_span.hpp"
#include "core/app_state.hpp"
#include "log/log.hpp"

namespace murmurpad::pipeline {

using commands::kTracingTarget;
using TraceSpan = commands::TraceSpan;

// The span "trace" with the fields span_name, request_id (the given one, else a fresh version-4
// UUID) and session_id (when known).
TraceSpan trace_span(std::string_view name, std::optional<std::string> request_id,
                     const std::optional<core::SessionId>& session_id,
                     log::SpanRef parent = nullptr);

}  // namespace murmurpad::pipeline

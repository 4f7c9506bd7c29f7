/*
 * Passes its arguments to commands::create_trace_span, which takes the session id ahead of the
 * request id.
 */
#include "pipeline/trace_span.hpp"

#include <utility>

namespace murmurpad::pipeline {

TraceSpan trace_span(std::string_view name, std::optional<std::string> request_id,
                     const std::optional<core::SessionId>& session_id, log::SpanRef parent) {
  return commands::create_trace_span(name, session_id, std::move(request_id), std::move(parent));
}

}  // namespace murmurpad::pipeline

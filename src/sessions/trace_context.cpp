/*
 * Builds the spans that tie together the log lines of a dictation. A context is created first,
 * stage spans are hung under its span, and the session id is added once it is known. A stage
 * copies the ids when it is made, so the session id must be recorded before any stage that should
 * carry it.
 */
#include "sessions/trace_context.hpp"

#include <utility>
#include <vector>

#include "commands/trace_span.hpp"

namespace murmurpad::sessions {
namespace {

// Overwrites the field if the key exists, so recording an id twice leaves one entry.
void set_field(std::vector<log::Field>& fields, std::string_view key, std::string value) {
  for (log::Field& field : fields) {
    if (field.key == key) {
      field.value = std::move(value);
      return;
    }
  }
  fields.push_back({std::string(key), std::move(value)});
}

}  // namespace

std::string new_uuid_text() {
  return commands::new_uuid_v4_text();
}

TraceContext create_trace_context(std::string_view name, std::optional<core::SessionId> session_id,
                                  std::optional<std::string> request_id, log::SpanRef parent) {
  // `session_id` is copied, not moved, because the returned context needs it too.
  commands::TraceSpan trace =
      commands::create_trace_span(name, session_id, std::move(request_id), std::move(parent));
  return TraceContext{.span = std::move(trace.span),
                      .request_id = std::move(trace.request_id),
                      .session_id = std::move(session_id)};
}

log::SpanRef create_stage_span(const TraceContext& context, std::string_view stage) {
  if (!log::enabled(log::Level::info, kTracingTarget)) return nullptr;
  std::vector<log::Field> fields{{"span_name", std::string(stage)},
                                 {"request_id", context.request_id}};
  if (context.session_id) fields.push_back({"session_id", *context.session_id});
  return log::make_span(log::Level::info, std::string(kTracingTarget), "stage", std::move(fields),
                        context.span);
}

void record_span_session_id(TraceContext& context, const core::SessionId& session_id) {
  context.session_id = session_id;
  // The id is already stored by now, so a context without a span still keeps it.
  if (!context.span) return;
  std::vector<log::Field> fields = context.span->fields;
  set_field(fields, "session_id", session_id);
  // Stages made earlier keep the old span as their parent.
  context.span = log::make_span(context.span->level, context.span->target, context.span->name,
                                std::move(fields), context.span->parent);
}

}  // namespace murmurpad::sessions

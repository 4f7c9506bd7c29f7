#include "sessions/trace_context.hpp"

#include <utility>
#include <vector>

#include "audio/recorded_audio.hpp"

namespace murmurpad::sessions {
namespace {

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

std::string new_uuid_text() { return audio::uuid_text(audio::new_uuid_v4()); }

TraceContext create_trace_context(std::string_view name, std::optional<core::SessionId> session_id,
                                  std::optional<std::string> request_id, log::SpanRef parent) {
  TraceContext context{.span = nullptr,
                       .request_id = request_id ? std::move(*request_id) : new_uuid_text(),
                       .session_id = std::move(session_id)};
  if (log::enabled(log::Level::info, kTracingTarget)) {
    std::vector<log::Field> fields{{"span_name", std::string(name)},
                                   {"request_id", context.request_id}};
    if (context.session_id) fields.push_back({"session_id", *context.session_id});
    context.span = log::make_span(log::Level::info, std::string(kTracingTarget), "trace",
                                  std::move(fields), std::move(parent));
  }
  return context;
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
  if (!context.span) return;
  std::vector<log::Field> fields = context.span->fields;
  set_field(fields, "session_id", session_id);
  context.span = log::make_span(context.span->level, context.span->target, context.span->name,
                                std::move(fields), context.span->parent);
}

}  // namespace murmurpad::sessions

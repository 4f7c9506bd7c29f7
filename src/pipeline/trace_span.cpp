#include "pipeline/trace_span.hpp"

#include <vector>

#include "audio/recorded_audio.hpp"

namespace murmurpad::pipeline {

TraceSpan trace_span(std::string_view name, std::optional<std::string> request_id,
                     const std::optional<core::SessionId>& session_id, log::SpanRef parent) {
  TraceSpan trace{
      .span = nullptr,
      .request_id = request_id ? std::move(*request_id) : audio::uuid_text(audio::new_uuid_v4())};
  if (!log::enabled(log::Level::info, kTracingTarget)) return trace;
  std::vector<log::Field> fields{{"span_name", std::string(name)},
                                 {"request_id", trace.request_id}};
  if (session_id) fields.push_back({"session_id", *session_id});
  trace.span = log::make_span(log::Level::info, std::string(kTracingTarget), "trace",
                              std::move(fields), std::move(parent));
  return trace;
}

}  // namespace murmurpad::pipeline
